// Bytes drive a StreamInBuffer, a StreamOutBuffer and a TempAllocatorImpl:
// small and huge reads of a stream over the input itself, writes, and
// allocate/free calls, with allocation hooks that refuse large sizes. Every
// result is checked against a model: a read gives the data or, once the
// stream failed, zeros; the output holds exactly what was written; a block
// from the allocator is 16-aligned and lies inside the allocator's block.
// Whatever is touched outside the buffers, the sanitizers report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/core/CoreMemory.h"
#include "physics/core/CoreStreams.h"

namespace {

constexpr size_t kHookLimit = 64 * 1024;

void* LimitedAllocate(size_t size) { return size > kHookLimit ? nullptr : std::malloc(size ? size : 1); }
void* LimitedAlignedAllocate(size_t size, size_t alignment) {
  void* block = nullptr;
  if (size > kHookLimit || posix_memalign(&block, alignment < 8 ? 8 : alignment, size ? size : 1) != 0) return nullptr;
  return block;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads the op stream; past its end every value is 0.
class Ops {
 public:
  Ops(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  uint32_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U16() { return Byte() | (Byte() << 8); }
  uint32_t U32() { return U16() | (U16() << 16); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct Live {
  uint8_t* block;
  uint32_t size;
  uint8_t fill;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Qorvik::RegisterCustomAllocator(LimitedAllocate, std::free, LimitedAlignedAllocate, std::free);
  Ops ops(data, size);

  // The stream reads a private copy of the input with no slack after it.
  std::vector<uint8_t> source(data, data + size);
  Qorvik::StreamInBuffer in(source.data(), source.size());
  uint64_t position = 0;
  bool failed = false;

  Qorvik::StreamOutBuffer out;
  std::vector<uint8_t> written;

  const uint32_t blockSize = ops.U16() % 4097;
  Qorvik::TempAllocatorImpl temp(blockSize);
  std::vector<Live> live;
  bool misused = false;

  while (ops.More()) {
    switch (ops.Byte() % 6) {
      case 0:    // small read
      case 1: {  // huge read, far past what is left
        const uint64_t n = (ops.Byte() & 1) ? ops.Byte() % 48 : ops.U32() % (1u << 16);
        std::vector<uint8_t> dst(n, 0xCD);
        in.ReadBytes(dst.data(), n);
        if (n > source.size() - position) failed = true;
        if (failed) {
          for (uint8_t b : dst) Check(b == 0);
          if (n > 0) position = source.size();
        } else {
          Check(n == 0 || std::memcmp(dst.data(), source.data() + position, n) == 0);
          position += n;
        }
        Check(in.IsFailed() == failed);
        Check(in.IsEOF() == (position >= source.size()));
        break;
      }
      case 2: {  // write
        const uint32_t n = ops.Byte() % 200;
        std::vector<uint8_t> bytes(n);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(ops.Byte());
        out.WriteBytes(bytes.data(), n);
        written.insert(written.end(), bytes.begin(), bytes.end());
        Check(out.GetData() == written);
        break;
      }
      case 3: {  // allocate: small, past the block, or near the top of u32
        const uint32_t kind = ops.Byte() % 4;
        const uint32_t n = kind == 0 ? ops.Byte() % 300
                         : kind == 1 ? ops.U16() % 2048
                         : kind == 2 ? ops.U32() % 100000
                                     : 0xFFFFFF00u + ops.Byte();
        auto* p = static_cast<uint8_t*>(temp.Allocate(n));
        if (n == 0) {
          Check(p == nullptr);
          break;
        }
        if (!p) break;  // the hook refused it
        if (temp.Owns(p)) {
          const uint32_t rounded = (n + 15) & ~15u;
          Check(reinterpret_cast<uintptr_t>(p) % 16 == 0);
          Check(temp.Owns(p + rounded - 1));
          Check(temp.GetUsage() <= temp.GetSize());
        }
        const uint8_t fill = static_cast<uint8_t>(live.size() + 1);
        std::memset(p, fill, n);
        live.push_back({p, n, fill});
        break;
      }
      case 4: {  // free the top block as allocated
        if (live.empty()) break;
        const Live top = live.back();
        live.pop_back();
        if (!misused)
          for (uint32_t i = 0; i < top.size; ++i) Check(top.block[i] == top.fill);
        temp.Free(top.block, top.size);
        break;
      }
      case 5: {  // a wrong size or a null block: the top never drops below 0
        if (ops.Byte() & 1) {
          temp.Free(nullptr, ops.U32());
          break;
        }
        if (live.empty() || !temp.Owns(live.back().block)) break;
        temp.Free(live.back().block, ops.U32());
        live.pop_back();
        misused = true;  // blocks may now overlap later ones
        break;
      }
    }
  }

  while (!live.empty()) {
    temp.Free(live.back().block, live.back().size);
    live.pop_back();
  }
  if (!misused) Check(temp.GetUsage() == 0);
  return 0;
}
