// A slot table made a page at a time. The table reaches up to `size()` (one
// past the highest slot ever made), but only the pages that hold a made slot
// exist: a slot of a missing page reads as the fresh value, so a world with
// one body at slot 3 and one near the end of what a handle can name holds two
// pages, not sixteen million slots. Pages never move, so a reference into one
// (and a pointer into what a slot owns) stays valid while the table grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mvl {

template <typename T>
class SlotPages {
 public:
  static constexpr uint32_t kPageBits = 8;
  static constexpr uint32_t kPageSlots = uint32_t(1) << kPageBits;

  explicit SlotPages(T fresh = T{}) : fresh_(fresh) {}

  // One past the highest slot made; every slot below it can be read.
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t pages_made() const {
    size_t n = 0;
    for (const auto& p : pages_) n += p ? 1 : 0;
    return n;
  }

  // Whether the slot's page exists; a slot of a missing page is fresh.
  bool made(uint32_t slot) const {
    const size_t page = slot >> kPageBits;
    return page < pages_.size() && pages_[page] != nullptr;
  }

  const T& operator[](uint32_t slot) const {
    if (!made(slot)) return fresh_;
    return pages_[slot >> kPageBits][slot & (kPageSlots - 1)];
  }

  // A slot to write: its page is made when missing, and the table then
  // reaches it. May throw std::bad_alloc.
  T& edit(uint32_t slot) {
    const size_t page = slot >> kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    std::unique_ptr<T[]>& p = pages_[page];
    if (!p) {
      p.reset(new T[kPageSlots]);
      for (uint32_t i = 0; i < kPageSlots; ++i) p[i] = fresh_;
    }
    if (slot >= size_) size_ = slot + 1;
    return p[slot & (kPageSlots - 1)];
  }

  // The first slot at or after `from` whose page is missing or which `pick`
  // chooses; `size()` when there is none below it. Missing pages are skipped
  // at once when `missing_counts` is false.
  template <typename Pick>
  uint32_t find(uint32_t from, bool missing_counts, Pick pick) const {
    uint32_t i = from;
    while (i < size_) {
      const size_t page = i >> kPageBits;
      const uint32_t page_end = uint32_t(page + 1) << kPageBits;
      const uint32_t end = page_end < size_ ? page_end : size_;
      if (page >= pages_.size() || !pages_[page]) {
        if (missing_counts) return i;
        i = end;
        continue;
      }
      const T* slots = pages_[page].get();
      for (; i < end; ++i)
        if (pick(slots[i & (kPageSlots - 1)])) return i;
    }
    return size_;
  }

  // Calls `visit(slot, value)` for every slot of the made pages below
  // `size()`, in slot order.
  template <typename Visit>
  void each(Visit visit) {
    for (size_t page = 0; page < pages_.size(); ++page) {
      if (!pages_[page]) continue;
      const uint32_t first = uint32_t(page) << kPageBits;
      for (uint32_t k = 0; k < kPageSlots && first + k < size_; ++k) visit(first + k, pages_[page][k]);
    }
  }
  template <typename Visit>
  void each(Visit visit) const {
    for (size_t page = 0; page < pages_.size(); ++page) {
      if (!pages_[page]) continue;
      const uint32_t first = uint32_t(page) << kPageBits;
      for (uint32_t k = 0; k < kPageSlots && first + k < size_; ++k)
        visit(first + k, static_cast<const T&>(pages_[page][k]));
    }
  }

  // Page access for whole-table copies: the directory's length, a page's
  // kPageSlots slots (null when the page is missing), and a page made on
  // demand, which lets the table reach the page's end.
  size_t page_count() const { return pages_.size(); }
  const T* page(size_t index) const { return index < pages_.size() ? pages_[index].get() : nullptr; }
  T* make_page(size_t index) {
    edit(uint32_t(index << kPageBits));
    const uint64_t end = uint64_t(index + 1) << kPageBits;
    if (end > size_) size_ = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
    return pages_[index].get();
  }

 private:
  T fresh_;
  std::vector<std::unique_ptr<T[]>> pages_;
  uint32_t size_ = 0;
};

}  // namespace mvl
