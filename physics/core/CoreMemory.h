// Qorvik's allocation hooks and intrusive reference counting.
//
// The engine takes its large buffers through four replaceable hooks; the
// defaults count what they allocate (the step reads the count). Replace the
// hooks before any world exists: memory must go back through the hook that
// gave it. Shared engine objects (shapes, materials, constraints, soft bodies,
// characters, debug batches) derive from RefTarget and are held by Ref; an
// object starts at count 0 and its factory takes the first reference.
//
//   Ref<Shape> shape = new BoxShape(...);    // count 1
//   Ref<Shape> other = shape;                // count 2, atomically
//   other = nullptr;                         // count 1
//   void* p = AlignedAllocate(256, 64);  AlignedFree(p);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Qorvik {

using AllocateFunction = void* (*)(size_t size);
using FreeFunction = void (*)(void* block);
using AlignedAllocateFunction = void* (*)(size_t size, size_t alignment);
using AlignedFreeFunction = void (*)(void* block);

// The hooks, process-wide. Plain pointers: change them only while no world runs.
extern AllocateFunction Allocate;
extern FreeFunction Free;
extern AlignedAllocateFunction AlignedAllocate;
extern AlignedFreeFunction AlignedFree;

// malloc, counted.
void* DefaultAllocate(size_t size);
void DefaultFree(void* block);
// Size rounded up to a multiple of the alignment, aligned to at least 8;
// counted. Null for a zero or unsupported alignment and for sizes that do not
// fit once rounded.
void* DefaultAlignedAllocate(size_t size, size_t alignment);
void DefaultAlignedFree(void* block);

void RegisterDefaultAllocator();
// Custom hooks are not counted.
void RegisterCustomAllocator(AllocateFunction allocate, FreeFunction free, AlignedAllocateFunction alignedAllocate,
                             AlignedFreeFunction alignedFree);

// Allocations made by the two default allocating hooks since the last reset.
uint64_t GetAllocationCount();
void ResetAllocationCount();

// Asks for the cache lines of the bytes [begin, begin + bytes) ahead of
// their use: for reading, or (ForWrite) for writing, so a line about to be
// stored to comes owned at once rather than first shared and then claimed.
// It reads nothing: any address may be asked for.
template <bool ForWrite>
inline void PrefetchLines(const void* begin, size_t bytes) {
  const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + bytes;
  for (uintptr_t line = reinterpret_cast<uintptr_t>(begin) & ~uintptr_t(63); line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line), ForWrite ? 1 : 0);
}

// Base of every shared engine object: a virtual destructor and an atomic
// count. A copy is a new object and starts at count 0.
class RefTarget {
 public:
  RefTarget() = default;
  RefTarget(const RefTarget&) : mRefCount(0) {}
  RefTarget& operator=(const RefTarget&) { return *this; }
  virtual ~RefTarget() = default;

  void AddRef() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when this drops the last reference. Never on null.
  void Release() const {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t GetRefCount() const { return mRefCount.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<uint32_t> mRefCount{0};
};

// Owning holder of one reference; a null Ref holds nothing.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) : mPtr(object) { Acquire(); }
  Ref(const Ref& o) : mPtr(o.mPtr) { Acquire(); }
  Ref(Ref&& o) noexcept : mPtr(std::exchange(o.mPtr, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) : mPtr(o.GetPtr()) { Acquire(); }
  ~Ref() { Drop(); }

  Ref& operator=(T* object) {
    if (mPtr != object) {
      if (object) object->AddRef();
      Drop();
      mPtr = object;
    }
    return *this;
  }
  Ref& operator=(const Ref& o) { return *this = o.mPtr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Drop();
      mPtr = std::exchange(o.mPtr, nullptr);
    }
    return *this;
  }

  T* GetPtr() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }
  bool operator==(const Ref& o) const { return mPtr == o.mPtr; }
  bool operator==(std::nullptr_t) const { return mPtr == nullptr; }
  bool operator==(const T* p) const { return mPtr == p; }

 private:
  void Acquire() {
    if (mPtr) mPtr->AddRef();
  }
  void Drop() {
    if (mPtr) mPtr->Release();
  }

  T* mPtr = nullptr;
};

}  // namespace Qorvik
