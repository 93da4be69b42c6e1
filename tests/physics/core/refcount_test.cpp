// Reference counting; also run under ThreadSanitizer.
#include "physics/core/CoreMemory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Qorvik;

namespace {

// A shared object that holds another, as a decorated shape holds its inner
// shape and a material.
class Counted : public RefTarget {
 public:
  explicit Counted(int* destroyed, Counted* inner = nullptr) : destroyed_(destroyed), inner_(inner) {}
  ~Counted() override { ++*destroyed_; }
  Counted* Inner() const { return inner_.GetPtr(); }

 private:
  int* destroyed_;
  Ref<Counted> inner_;
};

}  // namespace

TEST(PhysicsRefCount, StartsAtZeroAndTheHolderTakesTheFirstReference) {
  int destroyed = 0;
  auto* raw = new Counted(&destroyed);
  EXPECT_EQ(raw->GetRefCount(), 0u);
  {
    Ref<Counted> a = raw;
    EXPECT_EQ(raw->GetRefCount(), 1u);
    Ref<Counted> b = a;
    EXPECT_EQ(raw->GetRefCount(), 2u);
    Ref<Counted> c = std::move(b);
    EXPECT_EQ(raw->GetRefCount(), 2u);
    EXPECT_FALSE(b);
    c = a;  // same object: no change
    EXPECT_EQ(raw->GetRefCount(), 2u);
    c = nullptr;
    EXPECT_EQ(raw->GetRefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  // A copy of an object is a new object with no references.
  Ref<Counted> original = new Counted(&destroyed);
  Counted copy(*original);
  EXPECT_EQ(copy.GetRefCount(), 0u);
  EXPECT_EQ(original->GetRefCount(), 1u);
}

TEST(PhysicsRefCount, LastReleaseFreesWhatTheObjectHeld) {
  int destroyed = 0;
  Ref<Counted> outer = new Counted(&destroyed, new Counted(&destroyed));
  Ref<Counted> inner = outer->Inner();
  EXPECT_EQ(inner->GetRefCount(), 2u);
  outer = nullptr;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(inner->GetRefCount(), 1u);
  inner = nullptr;
  EXPECT_EQ(destroyed, 2);
  // Reassigning a holder to a different object releases the old one.
  Ref<Counted> r = new Counted(&destroyed);
  r = new Counted(&destroyed);
  EXPECT_EQ(destroyed, 3);
}

TEST(PhysicsRefCount, ConstHolders) {
  int destroyed = 0;
  Ref<const Counted> c = new Counted(&destroyed);
  Ref<const Counted> d = c;
  EXPECT_EQ(c->GetRefCount(), 2u);
  EXPECT_TRUE(c == d);
}

TEST(PhysicsRefCount, EightThreadsCopyingEndAtOne) {
  int destroyed = 0;
  Ref<Counted> shared = new Counted(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 100000; ++i) {
        Ref<Counted> copy = shared;
        Ref<Counted> again;
        again = copy;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared->GetRefCount(), 1u);
  EXPECT_EQ(destroyed, 0);
  shared = nullptr;
  EXPECT_EQ(destroyed, 1);
}

// Several threads dropping the last references of many objects at once:
// each object is deleted exactly once, after every holder let go.
TEST(PhysicsRefCount, ConcurrentLastReleaseDeletesOnce) {
  std::atomic<int> destroyed{0};
  class Flagged : public RefTarget {
   public:
    explicit Flagged(std::atomic<int>* d) : d_(d) {}
    ~Flagged() override { d_->fetch_add(1); }
    std::atomic<int>* d_;
  };
  constexpr int kObjects = 2000;
  std::vector<Ref<Flagged>> a, b;
  for (int i = 0; i < kObjects; ++i) {
    a.push_back(new Flagged(&destroyed));
    b.push_back(a.back());
  }
  std::thread ta([&a] { a.clear(); });
  std::thread tb([&b] { b.clear(); });
  ta.join();
  tb.join();
  EXPECT_EQ(destroyed.load(), kObjects);
}
