// Qorvik's byte streams and the step's temporary allocator.
//
// Binary states (shapes, world snapshots, constraints, soft bodies) are
// written to a StreamOut and read from a StreamIn. StreamOutBuffer grows and
// never fails; StreamInBuffer reads a caller's range and turns a short read
// into zero bytes, the failure flag and the end of the stream, never a read
// past the end. Readers check IsFailed() after a sequence of reads. Streams
// serve one thread at a time. Fields go out as their host bytes, which is
// little-endian on every target.
//
// TempAllocatorImpl serves a step's scratch memory from one 64-byte aligned
// block by moving a top offset (16-byte granules), and falls back to the
// Allocate hook, remembering that it did, once the block is exhausted. It is
// a stack: free in reverse order with the sizes allocated. Only the thread
// that runs the step uses it.
//
//   StreamOutBuffer out;  out.Write(uint32_t(7));  out.WriteBytes(p, n);
//   StreamInBuffer in(out.GetData().data(), out.GetData().size());
//   uint32_t v;  in.Read(v);  if (in.IsFailed()) { /* cannot be read */ }
//   TempAllocatorImpl temp(32 << 20);  void* s = temp.Allocate(n);  temp.Free(s, n);
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Qorvik {

class StreamOut {
 public:
  virtual ~StreamOut() = default;
  virtual void WriteBytes(const void* data, uint64_t size) = 0;
  virtual bool IsFailed() const { return false; }

  template <class T>
  void Write(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    WriteBytes(&value, sizeof(T));
  }
};

class StreamIn {
 public:
  virtual ~StreamIn() = default;
  virtual void ReadBytes(void* data, uint64_t size) = 0;
  virtual bool IsEOF() const = 0;
  // What the stream still holds, so that a reader can refuse a count that
  // the bytes cannot hold before it allocates for it. A stream that cannot
  // tell reports the largest value.
  virtual uint64_t GetBytesLeft() const { return UINT64_MAX; }

  // Set by a short read and kept; readers may also set it on bad content.
  bool IsFailed() const { return mFailed != 0; }
  void SetFailed() { mFailed = 1; }

  template <class T>
  void Read(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    ReadBytes(&value, sizeof(T));
  }

 protected:
  uint8_t mFailed = 0;
};

class StreamOutBuffer : public StreamOut {
 public:
  void WriteBytes(const void* data, uint64_t size) override;
  const std::vector<uint8_t>& GetData() const { return mData; }

 private:
  std::vector<uint8_t> mData;
};

// Writes into a fixed buffer that was measured to hold it all; what does
// not fit fails the stream and is not written.
class StreamOutSpan final : public StreamOut {
 public:
  StreamOutSpan(void* buffer, size_t size) : mAt(static_cast<uint8_t*>(buffer)), mLeft(size) {}
  void WriteBytes(const void* data, uint64_t size) override;
  bool IsFailed() const override { return mFailed; }

 private:
  uint8_t* mAt;
  size_t mLeft;
  bool mFailed = false;
};

// Counts what it is given and keeps none of it.
class StreamOutCount final : public StreamOut {
 public:
  void WriteBytes(const void*, uint64_t size) override { mSize += size; }
  uint64_t GetSize() const { return mSize; }

 private:
  uint64_t mSize = 0;
};

class StreamInBuffer : public StreamIn {
 public:
  // The range is not owned and must outlive the reader.
  StreamInBuffer(const void* data, uint64_t size) : mData(static_cast<const uint8_t*>(data)), mSize(size) {}

  void ReadBytes(void* data, uint64_t size) override;
  bool IsEOF() const override { return mPosition >= mSize; }
  uint64_t GetBytesLeft() const override { return mSize - mPosition; }
  uint64_t GetPosition() const { return mPosition; }

 private:
  const uint8_t* mData;
  uint64_t mSize;
  uint64_t mPosition = 0;
};

class TempAllocator {
 public:
  virtual ~TempAllocator() = default;
  virtual void* Allocate(uint32_t size) = 0;
  virtual void Free(void* block, uint32_t size) = 0;
  virtual bool HadOverflow() const = 0;
};

class TempAllocatorImpl : public TempAllocator {
 public:
  // The block comes from the AlignedAllocate hook (alignment 64); when the
  // hook refuses it, every request goes to the Allocate hook.
  explicit TempAllocatorImpl(uint32_t size);
  ~TempAllocatorImpl() override;
  TempAllocatorImpl(const TempAllocatorImpl&) = delete;
  TempAllocatorImpl& operator=(const TempAllocatorImpl&) = delete;

  // Null for 0; else the next 16-byte granules of the block, or the
  // Allocate hook's memory when they do not fit.
  void* Allocate(uint32_t size) override;
  // Lowers the top by the rounded size (never below 0) for a block of ours;
  // hands any other pointer to the Free hook.
  void Free(void* block, uint32_t size) override;
  // Whether any request went to the hook; never cleared.
  bool HadOverflow() const override { return mOverflow != 0; }

  uint32_t GetSize() const { return mSize; }
  uint32_t GetUsage() const { return mTop; }
  bool Owns(const void* block) const;

 private:
  uint8_t* mBlock;
  uint32_t mSize;
  uint32_t mTop = 0;
  uint8_t mOverflow = 0;
};

}  // namespace Qorvik
