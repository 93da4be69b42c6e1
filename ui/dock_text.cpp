// The layout text: "dock 1", the main tree on one line, a "float" line per
// floating window and a "closed" line per closed panel. The reader takes
// the file as outside input: the whole text is read before anything is
// replaced, nesting is bounded, a name is placed once, and a window that
// would hold nothing or sit at a non-finite place is left out.
#include "ui/dock_internal.h"

#include "platform/mvl_numtext.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace mvl::dock {

namespace {

// Fixed decimals with a point whatever the locale.
void append_fixed(std::string& out, float v, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

void append_quoted(std::string& out, const std::string& name) {
  out += '"';
  out += name;
  out += '"';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A double narrowed to float: beyond the float range it becomes infinite.
float narrow(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}

class Reader {
 public:
  Reader(const char* at, const char* end) : p_(at), end_(end) {}

  void skip_ws() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  // A number after optional white space; none leaves `fallback`.
  double number(double fallback) {
    skip_ws();
    double v = 0;
    const char* next = mvl::text_to_double(p_, end_, &v);
    if (next == p_) return fallback;
    p_ = next;
    return v;
  }
  // A quoted name: to the next double quote or the end of the text. The
  // view points into the text being read.
  bool quoted(std::string_view* out) {
    if (p_ >= end_ || *p_ != '"') return false;
    const char* start = ++p_;
    while (p_ < end_ && *p_ != '"') ++p_;
    *out = std::string_view(start, static_cast<size_t>(p_ - start));
    if (p_ < end_) ++p_;
    return true;
  }

  // One node, or null when none starts here (the cursor stays) or the
  // nesting is too deep (too_deep() tells).
  std::unique_ptr<Node> node(int32_t depth) {
    skip_ws();
    if (p_ >= end_ || *p_ != '{') return nullptr;
    if (depth > kMaxDepth) {
      too_deep_ = true;
      return nullptr;
    }
    ++p_;
    skip_ws();
    auto n = std::make_unique<Node>();
    if (word("leaf")) {
      skip_ws();
      int32_t active = 0;
      p_ = mvl::text_to_i32(p_, end_, &active);
      n->active = active;
      std::string_view name;
      for (;;) {
        skip_ws();
        if (!quoted(&name)) break;
        // A name placed twice would let a drop or a close free a leaf that
        // another place still refers to; the first place keeps it.
        if (placed_.insert(name).second) n->tabs.emplace_back(name);
      }
      close_brace();
      return n;
    }
    if (p_ >= end_) return n;
    n->kind = *p_ == 'h' ? kSideBySide : kAboveBelow;
    ++p_;
    n->ratio = narrow(number(0.5));
    std::unique_ptr<Node> first = node(depth + 1);
    std::unique_ptr<Node> second = first && !too_deep_ ? node(depth + 1) : nullptr;
    if (too_deep_) return nullptr;
    close_brace();
    // A split that lost a child becomes the child it has, or an empty leaf,
    // so that every split keeps two children.
    if (!first) return std::make_unique<Node>();
    if (!second) return first;
    first->parent = n.get();
    second->parent = n.get();
    n->first = std::move(first);
    n->second = std::move(second);
    return n;
  }

  bool too_deep() const { return too_deep_; }

 private:
  void close_brace() {
    skip_ws();
    if (p_ < end_ && *p_ == '}') ++p_;
  }

  const char* p_;
  const char* end_;
  bool too_deep_ = false;
  std::unordered_set<std::string_view> placed_;
};

}  // namespace

void write_node(const Node* node, std::string& out) {
  if (!node) {
    out += "{ leaf }";
    return;
  }
  if (node->is_leaf()) {
    out += "{ leaf ";
    out += std::to_string(node->active);
    for (const std::string& t : node->tabs) {
      out += ' ';
      append_quoted(out, t);
    }
    out += " }";
    return;
  }
  out += "{ ";
  out += node->kind == kSideBySide ? 'h' : 'v';
  out += ' ';
  append_fixed(out, node->ratio, 4);
  out += ' ';
  write_node(node->first.get(), out);
  out += ' ';
  write_node(node->second.get(), out);
  out += " }";
}

}  // namespace mvl::dock

using namespace mvl::dock;

namespace {

size_t copy_out(const std::string& text, char* buffer, size_t size) {
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return text.size();
}

int32_t read_layout(mvl_dock* dock, const char* text) {
  const char* header = std::strstr(text, "dock ");
  if (!header) return -1;
  const char* line_end = std::strchr(header, '\n');
  if (!line_end) return -1;
  const char* end = line_end + std::strlen(line_end);
  Reader r(line_end, end);
  std::unique_ptr<Node> root = r.node(1);
  if (!root || r.too_deep()) return -1;

  // One entry per "float" line; null where the line adds no window.
  std::vector<std::unique_ptr<Floating>> lines;
  std::vector<std::string> closed;
  // A name closed twice is kept once, at its first place. Checked through a
  // set, so a file of many closed lines reads in time linear in its length.
  std::unordered_set<std::string_view> closed_seen;
  for (;;) {
    r.skip_ws();
    if (r.word("float")) {
      float v[4];
      bool finite = true;
      for (float& c : v) {
        c = narrow(r.number(0));
        finite = finite && std::isfinite(c);
      }
      std::unique_ptr<Node> tree = r.node(1);
      if (r.too_deep()) return -1;
      std::unique_ptr<Floating> window;
      if (tree && finite && holds_any_tab(tree.get())) {
        window = std::make_unique<Floating>();
        window->root = std::move(tree);
        window->x = v[0];
        window->y = v[1];
        window->w = v[2];
        window->h = v[3];
      }
      lines.push_back(std::move(window));
    } else if (r.word("closed")) {
      r.skip_ws();
      std::string_view name;
      if (r.quoted(&name) && closed_seen.insert(name).second) closed.emplace_back(name);
    } else {
      break;
    }
  }

  std::vector<std::unique_ptr<Floating>> windows;
  windows.reserve(lines.size());  // nothing below allocates once the layout is replaced
  replace_layout(dock, std::move(root), std::move(windows), std::move(closed));
  // Every "float" line takes a z, so a window written later lies in front.
  for (std::unique_ptr<Floating>& window : lines) {
    const int32_t z = next_z(dock);
    if (!window) continue;
    window->z = z;
    dock->floats.push_back(std::move(window));
  }
  return 0;
}

}  // namespace

extern "C" {

size_t mvl_dock_to_text(const mvl_dock* dock, char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!dock) return 0;
  size_t length = 0;
  mvl::ui::guarded([&] {
    std::string text = "dock 1\n";
    write_node(dock->root.get(), text);
    text += '\n';
    for (const auto& f : dock->floats) {
      text += "float ";
      for (float v : {f->x, f->y, f->w, f->h}) {
        append_fixed(text, v, 1);
        text += ' ';
      }
      write_node(f->root.get(), text);
      text += '\n';
    }
    for (const std::string& name : dock->closed) {
      text += "closed ";
      append_quoted(text, name);
      text += '\n';
    }
    length = copy_out(text, buffer, size);
  });
  return length;
}

int32_t mvl_dock_from_text(mvl_dock* dock, const char* text) {
  if (!dock || !text) return -1;
  int32_t result = -1;
  mvl::ui::guarded([&] { result = read_layout(dock, text); });
  return result;
}

void mvl_dock_dump(const mvl_dock* dock, char* buffer, size_t size) {
  if (!dock || !buffer || size == 0) return;
  buffer[0] = 0;
  mvl::ui::guarded([&] {
    std::string text;
    write_node(dock->root.get(), text);
    text += "  floats=";
    text += std::to_string(dock->floats.size());
    copy_out(text, buffer, size);
  });
}

}  // extern "C"
