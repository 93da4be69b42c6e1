// The first steps of an import: the GLB chunks or the JSON text, the buffers
// (data uris, external files through the reader, the binary chunk), and typed
// reads through buffer views and accessors into flat float and index arrays.
//
// Every size taken from the file is 64-bit and checked before anything is
// allocated: an accessor whose elements pass the end of their buffer is
// refused, and one with no data behind it may not ask for more zeros than any
// real mesh needs.
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "content/gltf_internal.h"
#include "platform/mvl_bytes.h"
#include "platform/mvl_errbuf.h"

namespace mvl::gltf {

using mvljson::Value;

namespace {

// Matched in open against the second little-endian word of each chunk header. A chunk of another
// type is stepped over by its length.
constexpr uint32_t kChunkJson = 0x4E4F534Au;
constexpr uint32_t kChunkBin = 0x004E4942u;

// Accessor limits: a 32-bit count, at most 2^28 floats out, and at most 2^24
// elements of zeros when no readable data stands behind them.
constexpr uint64_t kMaxCount = 0xFFFFFFFFull;
// Compared with count times the width the caller asked for, not the file's own component count. At
// width 3 that admits 89478485 elements.
constexpr uint64_t kMaxFloats = 1ull << 28;
constexpr uint64_t kMaxUnbackedCount = 1ull << 24;

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The match is exact, case included. The 0 for an unknown name makes read_accessor_float refuse
// the accessor before it sizes anything.
int type_components(const char* type) {
  static const struct {
    const char* name;
    int components;
  } kTypes[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
  for (const auto& t : kTypes) {
    if (std::strcmp(type, t.name) == 0) return t.components;
  }
  return 0;
}

// Bytes per component of a float accessor; 0 for a refused type.
uint64_t component_size(int32_t type) {
  switch (type) {
    case 5120:
    case 5121: return 1;
    case 5122:
    case 5123: return 2;
    case 5125:
    case 5126: return 4;
    default: return 0;
  }
}

// True when offset + (count - 1) * stride + tail <= room, without wrapping.
bool fits(uint64_t offset, uint64_t count, uint64_t stride, uint64_t tail, uint64_t room) {
  // Each step subtracts from the room or divides it, because a sum or product of file values could
  // wrap and pass. With offset 4, count 3, stride 12, tail 12 and room 40, 24 bytes are left and
  // 24 / 2 = 12 admits the stride; with room 39, 23 / 2 = 11 refuses it. The tail stands for the
  // last element, which need not fill a whole stride. No elements fit anywhere, whatever the
  // offset.
  if (count == 0) return true;
  if (offset > room || tail > room - offset) return false;
  const uint64_t left = room - offset - tail;
  return count == 1 || stride <= left / (count - 1);
}

// Built byte by byte, so the address needs no alignment and the result is the same on hosts of
// either byte order.
uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One component converted by the accessor table.
float component(const uint8_t* p, int32_t type, bool normalized) {
  switch (type) {
    case 5120: {
      const float v = float(int8_t(p[0]));
      // The signed range has one more negative step than positive: -128 / 127 is about -1.008,
      // which the clamp brings back to -1.
      return normalized ? std::fmax(v / 127.0f, -1.0f) : v;
    }
    case 5121: return normalized ? float(p[0]) / 255.0f : float(p[0]);
    case 5122: {
      const float v = float(int16_t(load16(p)));
      return normalized ? std::fmax(v / 32767.0f, -1.0f) : v;
    }
    case 5123: return normalized ? float(load16(p)) / 65535.0f : float(load16(p));
    case 5125: return float(load32(p));
    // Only 5126 gets here, since read_accessor_float turns back types without a size first. The
    // bits are copied because reading a float through an integer pointer is undefined in C++.
    default: {
      const uint32_t bits = load32(p);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
  }
}

}  // namespace

// ---- JSON look-ups ----

int32_t to_i32(double d) {
  // Casting a double outside the target's range is undefined, so the ends saturate and NaN becomes
  // 0 before the cast. Fractions are cut toward zero: 2.9 gives 2.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

uint64_t to_u64(double d) {
  // Truncating first lets -0.5 count as 0, while -1 becomes UINT64_MAX. As an offset, length or
  // count that value is larger than the limits it meets later, so a negative number in the file
  // ends in a refusal instead of a small wrapped value.
  const double t = std::trunc(d);
  if (std::isnan(t) || t < 0.0 || t >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(t);
}

// A null object and a value of the wrong kind both read as absent. Look-ups can therefore be
// chained without a test between them, and the readers below fall back to their defaults.
const Value* member(const Value* obj, const char* key, int32_t kind) {
  const Value* v = obj ? obj->find(key) : nullptr;
  return v && v->kind == kind ? v : nullptr;
}

// The index is compared in 64 bits before it is narrowed to size_t. A JSON null in the array
// counts as a missing element.
const Value* element(const Value* arr, uint64_t index) {
  if (!arr || arr->kind != mvljson::kArray || index >= arr->items.size()) return nullptr;
  const Value* v = arr->items[size_t(index)];
  return v && v->kind != mvljson::kNull ? v : nullptr;
}

int32_t i32_at(const Value* obj, const char* key, int32_t fallback) {
  const Value* v = member(obj, key, mvljson::kNumber);
  return v ? to_i32(v->number) : fallback;
}

uint64_t u64_at(const Value* obj, const char* key, uint64_t fallback) {
  const Value* v = member(obj, key, mvljson::kNumber);
  return v ? to_u64(v->number) : fallback;
}

float f32_at(const Value* obj, const char* key, float fallback) {
  const Value* v = member(obj, key, mvljson::kNumber);
  return v ? float(v->number) : fallback;
}

float f32_item(const Value* arr, size_t index, float fallback) {
  if (!arr || arr->kind != mvljson::kArray || index >= arr->items.size()) return fallback;
  const Value* v = arr->items[index];
  return v && v->kind == mvljson::kNumber ? float(v->number) : fallback;
}

// ---- uris ----

std::vector<uint8_t> base64_decode(const char* text, size_t length) {
  std::vector<uint8_t> out;
  // Four characters carry three bytes; the extra 3 covers a last incomplete group, so the output
  // never grows past the reservation.
  out.reserve(length / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') break;
    const int v = base64_value(c);
    // Characters outside the alphabet, such as line breaks, add no bits and are passed over.
    if (v < 0) continue;
    // Fewer than 8 bits are pending before a character and at most 12 after it, so the mask loses
    // none that are needed. For "TW", 19 << 6 | 22 is 1238 with 12 bits; shifting by 4 gives the
    // byte 77 and keeps 4 bits for the next. Bits still pending at the end are dropped.
    bits = (bits << 6 | uint32_t(v)) & 0xFFFFu;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

// Decodes once, so "%2520" becomes "%20". A '%' without two hex digits after it is copied as it
// stands. load_buffers decodes before it calls the reader, so disk_sidecar judges the same
// spelling it then opens.
std::string percent_decode(const std::string& uri) {
  std::string out;
  out.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && uri.size() - i > 2) {
      const int hi = hex_value(uri[i + 1]);
      const int lo = hex_value(uri[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi << 4 | lo));
        i += 2;
        continue;
      }
    }
    out.push_back(uri[i]);
  }
  return out;
}

// ---- the loader ----

Loader::Loader(const RenderCalls& c, mvl_renderer* r, mvl_gltf_reader rd, void* u, char* err, size_t err_size)
    : calls(c), renderer(r), reader(rd), user(u), error(err), error_size(err_size) {}

// Returns false in every case, so a step can write its message and stop in one statement.
bool Loader::fail(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vformat_error(error, error_size, format, ap);
  va_end(ap);
  return false;
}

bool Loader::open(const uint8_t* bytes, size_t size) {
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t text_size = size;
  // Anything without the magic, or too short to go past the 12-byte header, is parsed as JSON
  // text. The text and binary pointers set below point into the caller's bytes, which must stay
  // alive while the loader reads.
  if (size > 12 && std::memcmp(bytes, "glTF", 4) == 0) {
    if (size < 20) return fail("GLB without a JSON chunk");
    ByteReader in(bytes, size);
    bool has_json = false;
    uint64_t at = 12;
    for (;;) {
      in.seek(at);
      const uint32_t length = in.u32le();
      const uint32_t type = in.u32le();
      const uint8_t* data = in.bytes(length);
      if (!data) return fail("truncated GLB chunk");
      // When a type occurs more than once, the last chunk of it wins.
      if (type == kChunkJson) {
        text = reinterpret_cast<const char*>(data);
        text_size = length;
        has_json = true;
      } else if (type == kChunkBin) {
        bin = data;
        bin_size = length;
        has_bin = true;
      }
      // Past the 8-byte chunk header and the data, rounded up to 4: a length of 13 adds 3, a
      // length of 12 adds none. The sum is 64-bit, so a length near the 32-bit limit cannot wrap
      // it backwards.
      at += 8 + uint64_t(length) + (4 - length % 4) % 4;
      // The last chunk may lack its padding, which puts the position past the end. That is tested
      // first, because the subtraction would wrap; fewer than 8 bytes left cannot hold another
      // header.
      if (at > size || size - at < 8) break;
    }
    if (!has_json) return fail("GLB without a JSON chunk");
  }
  std::string message;
  if (!doc.parse(text, text_size, &message)) return fail("%s", message.c_str());
  root = doc.root;
  if (root->kind != mvljson::kObject) return fail("glTF root is not an object");
  return true;
}

bool Loader::read_ref(const std::string& uri, std::vector<uint8_t>& bytes) {
  if (!reader) return false;
  const void* data = nullptr;
  size_t size = 0;
  if (!reader(uri.c_str(), &data, &size, user)) return false;
  if (!data && size) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // Copied because the memory is the reader's: disk_sidecar refills the same vector at its next
  // call.
  bytes.assign(p, p + size);
  return true;
}

// Must follow open, which sets the root and the binary chunk, and precede any view_data call. Each
// entry of the list adds exactly one buffer, so positions here match the indices that buffer views
// use.
bool Loader::load_buffers() {
  const Value* list = member(root, "buffers", mvljson::kArray);
  if (!list) return true;
  buffers.reserve(list->items.size());
  for (const Value* b : list->items) {
    const Value* uri = member(b, "uri", mvljson::kString);
    if (!uri || uri->text.empty()) {
      if (!has_bin) return fail("buffer without uri and no GLB binary chunk");
      buffers.push_back({bin, bin_size});
      continue;
    }
    const std::string& text = uri->text;
    std::vector<uint8_t> bytes;
    if (text.compare(0, 5, "data:") == 0) {
      const size_t comma = text.find(',');
      if (comma == std::string::npos) return fail("malformed data uri");
      bytes = base64_decode(text.data() + comma + 1, text.size() - comma - 1);
    } else if (!read_ref(percent_decode(text), bytes)) {
      return fail("cannot read external buffer");
    }
    buffer_store.push_back(std::move(bytes));
    // The entry only borrows its bytes, so the pointer is taken from the stored vector, which has
    // to outlive every read through a view.
    buffers.push_back({buffer_store.back().data(), buffer_store.back().size()});
  }
  return true;
}

bool Loader::view_data(int32_t index, View& out) const {
  if (index < 0) return false;
  const Value* view = element(member(root, "bufferViews", mvljson::kArray), uint64_t(index));
  if (!view) return false;
  const int32_t buffer = i32_at(view, "buffer", -1);
  const uint64_t offset = u64_at(view, "byteOffset", 0);
  const uint64_t length = u64_at(view, "byteLength", 0);
  if (buffer < 0 || size_t(buffer) >= buffers.size()) return false;
  const Bytes& b = buffers[size_t(buffer)];
  // Tested in two steps so that offset + length is never formed. In a buffer of 100 bytes, offset
  // 90 leaves 10, and a length of 20 is refused.
  if (offset > b.size || length > b.size - offset) return false;
  out.data = b.data + offset;
  out.length = length;
  out.stride = u64_at(view, "byteStride", 0);
  // Accessors are measured against the end of the buffer, not the end of the view.
  out.room = b.size - offset;
  return true;
}

// The limits come after the type check and before anything is sized: a
// refusal there leaves `out` empty. Past them the output holds
// min(count, keep) * width zeros, which stay when the view or the component
// type cannot be read.
bool Loader::read_accessor_float(int32_t index, int width, std::vector<float>& out, uint64_t& count,
                                 uint64_t keep) {
  const Value* acc = index >= 0 ? element(member(root, "accessors", mvljson::kArray), uint64_t(index)) : nullptr;
  if (!acc) return fail("accessor %d missing", index);
  const uint64_t n = u64_at(acc, "count", 0);
  const int32_t type = i32_at(acc, "componentType", 5126);
  const Value* type_text = member(acc, "type", mvljson::kString);
  const char* type_name = type_text ? type_text->text.c_str() : "SCALAR";
  const Value* norm = member(acc, "normalized", mvljson::kBool);
  const bool normalized = norm && norm->boolean;
  const int components = type_components(type_name);
  if (components == 0) return fail("accessor type %s not supported", type_name);

  const Value* view_index = member(acc, "bufferView", mvljson::kNumber);
  const int32_t vi = view_index ? to_i32(view_index->number) : -1;
  View view;
  const bool have_view = vi >= 0 && view_data(vi, view);
  const uint64_t size = component_size(type);
  // A VEC4 read at width 3 loses its last component; a VEC3 read at width 4 leaves the fourth at
  // 0.
  const int read = width < components ? width : components;
  // The count is tested first, which keeps the product that follows within 64 bits.
  if (n > kMaxCount || n * uint64_t(width) > kMaxFloats) {
    out.clear();
    return fail("accessor %d too large", index);
  }
  const bool backed = have_view && size != 0;
  if (!backed && n > kMaxUnbackedCount) {
    out.clear();
    return fail("accessor %d too large", index);
  }
  uint64_t offset = 0;
  uint64_t stride = 0;
  if (backed) {
    offset = u64_at(acc, "byteOffset", 0);
    // A stride that is absent or 0 means packed elements: a VEC3 of floats steps by 12 bytes.
    stride = view.stride ? view.stride : size * uint64_t(components);
    if (!fits(offset, n, stride, uint64_t(read) * size, view.room)) {
      out.clear();
      return fail("accessor %d out of bounds", index);
    }
  }

  const uint64_t kept = n < keep ? n : keep;
  out.assign(size_t(kept * uint64_t(width)), 0.0f);
  // The full count goes out even when keep cut the output short, so the caller must not take it
  // for the number of elements held.
  count = n;
  // An accessor that names no view is valid and stays all zeros. One that names an unreadable view
  // fails below, with the zeros already in place.
  if (!view_index || vi < 0) return true;
  if (!have_view) return fail("bufferView %d unreadable", vi);
  if (size == 0) return fail("componentType %d not supported", type);

  const uint8_t* base = view.data + offset;
  float* dst = out.data();
  if (std::endian::native == std::endian::little && type == 5126 && read == width) {
    // Plain floats: every wanted component sits packed at the element's start.
    for (uint64_t e = 0; e < kept; ++e) std::memcpy(dst + e * uint64_t(width), base + e * stride, size_t(read) * 4);
    return true;
  }
  for (uint64_t e = 0; e < kept; ++e) {
    const uint8_t* p = base + e * stride;
    float* o = dst + e * uint64_t(width);
    for (int i = 0; i < read; ++i) o[i] = component(p + uint64_t(i) * size, type, normalized);
  }
  return true;
}

bool Loader::read_indices(int32_t index, std::vector<uint32_t>& out, uint64_t keep, uint64_t* count) {
  const Value* acc = index >= 0 ? element(member(root, "accessors", mvljson::kArray), uint64_t(index)) : nullptr;
  if (!acc) return fail("index accessor %d missing", index);
  const uint64_t n = u64_at(acc, "count", 0);
  const int32_t type = i32_at(acc, "componentType", 5125);
  const int32_t vi = i32_at(acc, "bufferView", -1);
  View view;
  if (!view_data(vi, view)) return fail("index bufferView %d unreadable", vi);
  const uint64_t offset = u64_at(acc, "byteOffset", 0);
  const uint64_t size = type == 5125 ? 4 : type == 5123 ? 2 : 1;
  const uint64_t stride = view.stride ? view.stride : size;
  if (n > kMaxCount) return fail("index accessor %d too large", index);
  // The stride is at least 1 here, so a count that passes is no larger than the bytes behind it,
  // which bounds the resize below. Unlike the float reader, nothing is filled with zeros for a
  // missing view, and a failure leaves the output untouched.
  if (!fits(offset, n, stride, size, view.room)) return fail("index accessor %d out of bounds", index);
  const uint64_t kept = n < keep ? n : keep;
  out.resize(size_t(kept));
  if (count) *count = n;
  const uint8_t* base = view.data + offset;
  uint32_t* dst = out.data();
  switch (size) {
    case 4:
      for (uint64_t k = 0; k < kept; ++k) dst[k] = load32(base + k * stride);
      break;
    case 2:
      for (uint64_t k = 0; k < kept; ++k) dst[k] = load16(base + k * stride);
      break;
    default:
      for (uint64_t k = 0; k < kept; ++k) dst[k] = base[k * stride];
      break;
  }
  return true;
}

}  // namespace mvl::gltf
