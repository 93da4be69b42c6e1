/*
 * Turns a TtfFont description into the bytes of a TrueType file. build_ttf fills one Out buffer
 * per table, keeps the results in a map by tag, drops the omitted ones, then writes the directory
 * and the table data in the same order. The helpers encode one glyph or one cmap subtable and
 * return bytes that build_ttf places by offset. Checksums stay zero and values are narrowed to
 * their field width unchecked, so the description must already fit the format.
 */
#include "tests/ui/font_builder.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mvl_test {

namespace {

// Big-endian writer: wider values are split high byte first, and u8 keeps only the low eight bits.
struct Out {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(uint8_t(v)); }
  void u16(uint32_t v) { u8(v >> 8); u8(v); }
  void i16(int v) { u16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
  void u32(uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); }
  void pad4() { while (b.size() % 4) u8(0); }
};

int16_t f2dot14(float v) { return static_cast<int16_t>(std::lround(v * 16384.0f)); }

std::vector<uint8_t> simple_glyph(const TtfGlyph& g) {
  Out o;
  std::vector<TtfPoint> pts;
  std::vector<int> ends;
  for (const auto& c : g.contours) {
    pts.insert(pts.end(), c.begin(), c.end());
    // End indices count through the whole glyph, so two four-point contours give 3 and 7.
    ends.push_back(static_cast<int>(pts.size()) - 1);
  }
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!pts.empty()) {
    x0 = x1 = pts[0].x;
    y0 = y1 = pts[0].y;
    for (const auto& p : pts) {
      x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
  }
  o.i16(static_cast<int>(g.contours.size()));
  o.i16(x0); o.i16(y0); o.i16(x1); o.i16(y1);
  for (int e : ends) o.u16(static_cast<uint32_t>(e));
  o.u16(0);  // no instructions

  // Each coordinate in its smallest form: same as before, one byte, or two.
  std::vector<uint8_t> flags;
  Out xs, ys;
  // Deltas start from the origin and carry on across contours; px and py are not reset.
  int px = 0, py = 0;
  for (const auto& p : pts) {
    uint8_t f = p.on ? 1 : 0;
    int dx = p.x - px, dy = p.y - py;
    px = p.x;
    py = p.y;
    // Bit 16 has two meanings. With bit 2 (one-byte delta) it is the positive sign; without it, x
    // is unchanged and takes no bytes. So 0 gives 16, -50 gives 2 and the byte 50, and -300 sets
    // neither and takes two bytes. Bits 4 and 32 do the same for y.
    if (dx == 0) f |= 16;
    else if (std::abs(dx) < 256) { f |= 2; if (dx > 0) f |= 16; xs.u8(static_cast<uint32_t>(std::abs(dx))); }
    else xs.i16(dx);
    if (dy == 0) f |= 32;
    else if (std::abs(dy) < 256) { f |= 4; if (dy > 0) f |= 32; ys.u8(static_cast<uint32_t>(std::abs(dy))); }
    else ys.i16(dy);
    flags.push_back(f);
  }
  // Bit 8 says a repeat count follows, counting the extra copies: five equal flags become the flag
  // and 4. The cap of 256 keeps that count within a byte.
  for (size_t i = 0; i < flags.size();) {
    size_t run = 1;
    while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256) ++run;
    if (run > 1) {
      o.u8(flags[i] | 8u);
      o.u8(static_cast<uint32_t>(run - 1));
    } else {
      o.u8(flags[i]);
    }
    i += run;
  }
  o.b.insert(o.b.end(), xs.b.begin(), xs.b.end());
  o.b.insert(o.b.end(), ys.b.begin(), ys.b.end());
  return o.b;
}

std::vector<uint8_t> compound_glyph(const TtfGlyph& g) {
  Out o;
  // A contour count of -1 marks a compound glyph; its bounding box is left at zero.
  o.i16(-1);
  for (int i = 0; i < 4; ++i) o.i16(0);
  for (size_t i = 0; i < g.components.size(); ++i) {
    const TtfComponent& c = g.components[i];
    uint32_t flags = 2;  // arguments are x and y offsets
    if (c.word_args) flags |= 1;
    if (c.transform == 1) flags |= 8;
    if (c.transform == 2) flags |= 0x40;
    if (c.transform == 3) flags |= 0x80;
    // Set on all but the last component; it tells the reader that another record follows.
    if (i + 1 < g.components.size()) flags |= 0x20;
    o.u16(flags);
    o.u16(c.glyph);
    if (c.word_args) { o.i16(c.dx); o.i16(c.dy); }
    else { o.u8(static_cast<uint8_t>(static_cast<int8_t>(c.dx))); o.u8(static_cast<uint8_t>(static_cast<int8_t>(c.dy))); }
    if (c.transform == 1) o.i16(f2dot14(c.a));
    if (c.transform == 2) { o.i16(f2dot14(c.a)); o.i16(f2dot14(c.d)); }
    if (c.transform == 3) { o.i16(f2dot14(c.a)); o.i16(f2dot14(c.b)); o.i16(f2dot14(c.c)); o.i16(f2dot14(c.d)); }
  }
  return o.b;
}

// Runs of consecutive code points (and, for delta mapping, consecutive glyphs).
std::vector<std::pair<size_t, size_t>> runs(const TtfCmap& m, bool glyphs_too) {
  // Half-open index pairs into m.map. Codes 65, 66, 67 all on glyph 1 are one run, or three when
  // glyphs must advance too.
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < m.map.size();) {
    size_t j = i + 1;
    while (j < m.map.size() && m.map[j].first == m.map[j - 1].first + 1 &&
           (!glyphs_too || m.map[j].second == m.map[j - 1].second + 1))
      ++j;
    out.push_back({i, j});
    i = j;
  }
  return out;
}

std::vector<uint8_t> cmap_subtable(const TtfCmap& m) {
  Out o;
  if (m.format == 12) {
    auto rs = runs(m, true);
    o.u16(12); o.u16(0);
    o.u32(static_cast<uint32_t>(16 + 12 * rs.size()));
    o.u32(0);
    o.u32(static_cast<uint32_t>(rs.size()));
    for (auto [i, j] : rs) {
      o.u32(m.map[i].first); o.u32(m.map[j - 1].first); o.u32(m.map[i].second);
    }
    return o.b;
  }
  if (m.format != 4) {
    o.u16(m.format);
    o.u16(0);
    o.u16(0);
    return o.b;
  }
  auto rs = runs(m, !m.glyph_array);
  size_t segs = rs.size() + 1;  // and the closing 0xFFFF segment
  std::vector<uint16_t> ends, starts, deltas, offsets, glyph_ids;
  for (size_t s = 0; s < rs.size(); ++s) {
    auto [i, j] = rs[s];
    starts.push_back(static_cast<uint16_t>(m.map[i].first));
    ends.push_back(static_cast<uint16_t>(m.map[j - 1].first));
    if (m.glyph_array) {
      deltas.push_back(0);
      // Offset from this idRangeOffset entry to its glyphs in the array.
      size_t to_array = (segs - s) * 2 + glyph_ids.size() * 2;
      // With runs of three and one codes there are 3 segments: the first offset is 6, the second 4
      // + 6 = 10.
      offsets.push_back(static_cast<uint16_t>(to_array));
      for (size_t k = i; k < j; ++k) glyph_ids.push_back(m.map[k].second);
    } else {
      // Added modulo 65536: code 65 to glyph 1 stores 65472, and 65 + 65472 wraps to 1.
      deltas.push_back(static_cast<uint16_t>(m.map[i].second - m.map[i].first));
      offsets.push_back(0);
    }
  }
  // Delta 1 wraps 0xFFFF to glyph 0, the missing glyph.
  ends.push_back(0xFFFF); starts.push_back(0xFFFF); deltas.push_back(1); offsets.push_back(0);
  uint32_t seg_x2 = static_cast<uint32_t>(2 * segs);
  o.u16(4);
  o.u16(static_cast<uint32_t>(16 + 8 * segs + 2 * glyph_ids.size()));
  o.u16(0);
  o.u16(seg_x2);
  o.u16(0); o.u16(0); o.u16(0);  // search fields, unused by readers that scan
  for (auto v : ends) o.u16(v);
  o.u16(0);
  for (auto v : starts) o.u16(v);
  for (auto v : deltas) o.u16(v);
  for (auto v : offsets) o.u16(v);
  for (auto v : glyph_ids) o.u16(v);
  return o.b;
}

}  // namespace

std::vector<uint8_t> build_ttf(const TtfFont& f) {
  std::map<std::string, std::vector<uint8_t>> tables;

  Out glyf, loca;
  for (const TtfGlyph& g : f.glyphs) {
    // Short entries hold half the offset, which is exact only because glyph data is padded to four
    // bytes below.
    if (f.long_loca) loca.u32(static_cast<uint32_t>(glyf.b.size()));
    else loca.u16(static_cast<uint32_t>(glyf.b.size() / 2));
    std::vector<uint8_t> data;
    if (!g.components.empty()) data = compound_glyph(g);
    else if (!g.contours.empty()) data = simple_glyph(g);
    glyf.b.insert(glyf.b.end(), data.begin(), data.end());
    while (glyf.b.size() % 4) glyf.u8(0);
  }
  // One entry more than there are glyphs, since a glyph's length is the next offset minus its own.
  // Equal offsets mean an empty glyph, such as the space.
  if (f.long_loca) loca.u32(static_cast<uint32_t>(glyf.b.size()));
  else loca.u16(static_cast<uint32_t>(glyf.b.size() / 2));
  tables["glyf"] = glyf.b;
  tables["loca"] = loca.b;

  Out head;
  head.u32(0x00010000); head.u32(0); head.u32(0); head.u32(0x5F0F3CF5);
  head.u16(0); head.u16(f.units_per_em);
  for (int i = 0; i < 16; ++i) head.u8(0);  // created, modified
  head.i16(0); head.i16(0); head.i16(0); head.i16(0);
  head.u16(0); head.u16(8); head.i16(2);
  head.i16(f.long_loca ? 1 : 0);
  head.i16(0);
  tables["head"] = head.b;

  uint16_t glyph_count = static_cast<uint16_t>(f.glyphs.size());
  uint16_t hmetrics = f.hmetrics < 0 ? glyph_count : static_cast<uint16_t>(f.hmetrics);
  Out hhea;
  hhea.u32(0x00010000);
  hhea.i16(f.ascender); hhea.i16(f.descender); hhea.i16(f.line_gap);
  for (int i = 0; i < 12; ++i) hhea.i16(0);
  hhea.u16(hmetrics);
  tables["hhea"] = hhea.b;

  Out maxp;
  maxp.u32(0x00005000);
  maxp.u16(glyph_count);
  tables["maxp"] = maxp.b;

  Out hmtx;
  for (uint16_t i = 0; i < glyph_count; ++i) {
    // Glyphs from hmetrics on store only a side bearing; by the format they share the last advance
    // written.
    if (i < hmetrics) hmtx.u16(f.glyphs[i].advance);
    hmtx.i16(0);
  }
  tables["hmtx"] = hmtx.b;

  Out cmap;
  cmap.u16(0);
  cmap.u16(static_cast<uint32_t>(f.cmaps.size()));
  std::vector<std::vector<uint8_t>> subs;
  // Subtable offsets count from the start of the cmap table, past its 4-byte header and 8-byte
  // records.
  uint32_t at = static_cast<uint32_t>(4 + 8 * f.cmaps.size());
  for (const TtfCmap& m : f.cmaps) {
    subs.push_back(cmap_subtable(m));
    cmap.u16(m.platform); cmap.u16(m.encoding); cmap.u32(at);
    at += static_cast<uint32_t>(subs.back().size());
  }
  for (auto& s : subs) cmap.b.insert(cmap.b.end(), s.begin(), s.end());
  tables["cmap"] = cmap.b;

  // Done before the directory is written, so its count and offsets cover only the tables that
  // remain.
  for (const std::string& name : f.omit) tables.erase(name);

  Out o;
  o.u32(f.magic);
  o.u16(static_cast<uint32_t>(tables.size()));
  o.u16(0); o.u16(0); o.u16(0);
  uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
  // The map iterates in ascending tag order, as the directory requires.
  for (auto& [tag, data] : tables) {
    for (char ch : tag) o.u8(static_cast<uint8_t>(ch));
    o.u32(0);
    o.u32(offset);
    o.u32(static_cast<uint32_t>(data.size()));
    // Rounded up to match pad4 below, while the directory keeps the true length: a 54-byte head
    // advances the offset by 56.
    offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (auto& [tag, data] : tables) {
    o.b.insert(o.b.end(), data.begin(), data.end());
    o.pad4();
  }
  return o.b;
}

TtfGlyph box_glyph(int x0, int y0, int x1, int y1, uint16_t advance) {
  TtfGlyph g;
  g.contours.push_back({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
  g.advance = advance;
  return g;
}

TtfFont box_font(uint32_t first, uint32_t last) {
  TtfFont f;
  f.glyphs.push_back(box_glyph(0, 0, 400, 600, 500));  // glyph 0: the missing-glyph box
  f.glyphs.push_back(box_glyph(0, 0, 500, 700, 600));
  TtfGlyph space;
  space.advance = 300;
  f.glyphs.push_back(space);
  TtfCmap m;
  for (uint32_t c = first; c <= last; ++c) m.map.push_back({c, static_cast<uint16_t>(c == ' ' ? 2 : 1)});
  f.cmaps.push_back(m);
  return f;
}

}  // namespace mvl_test
