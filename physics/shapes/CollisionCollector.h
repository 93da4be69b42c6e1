// Hit collectors: the sinks that shape queries, the narrow phase and the
// world's scene queries report into, one collector type per result record.
//
// A query reads the collector's early-out fraction (hits at or beyond it are
// of no interest) and its context (the body under test, copied into every
// hit), and reports with AddHit. The all-hit collector keeps a copy of every
// hit; the closest-hit collector keeps one and lowers the early-out fraction
// to it, so a routine that reports several hits re-reads the fraction before
// each. A collector serves one query on one thread at a time.
//
//   ClosestHitCollisionCollector<RayCastResult> closest;
//   closest.SetContext(bodyID);
//   shape->CastRay(ray, settings, SubShapeIDCreator(), closest);
//   if (closest.HadHit()) use(closest.GetHit().mFraction);
//   closest.Reset();                      // ready for the next query
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Qorvik {

template <class Result>
class CollisionCollector {
 public:
  using ResultType = Result;

  virtual ~CollisionCollector() = default;
  // Takes one hit; never fails.
  virtual void AddHit(const Result& result) = 0;
  // Back to the state of a new collector: no early-out, fraction 1e30.
  virtual void Reset() {
    mEarlyOutFraction = kNoEarlyOut;
    mShouldEarlyOut = 0;
  }

  static constexpr float kNoEarlyOut = 1.0e30f;

  float GetEarlyOutFraction() const { return mEarlyOutFraction; }
  void UpdateEarlyOutFraction(float fraction) { mEarlyOutFraction = fraction; }
  // Asks the running query to stop after the current body.
  void ForceEarlyOut() { mShouldEarlyOut = 1; }
  bool ShouldEarlyOut() const { return mShouldEarlyOut != 0; }
  // The body under test; every hit a shape reports carries it.
  void SetContext(uint32_t bodyID) { mContext = bodyID; }
  uint32_t GetContext() const { return mContext; }

 private:
  float mEarlyOutFraction = kNoEarlyOut;
  uint8_t mShouldEarlyOut = 0;
  uint32_t mContext = 0xFFFFFFFFu;
};

template <class Result>
class AllHitCollisionCollector : public CollisionCollector<Result> {
 public:
  void AddHit(const Result& result) override { mHits.push_back(result); }
  void Reset() override {
    CollisionCollector<Result>::Reset();
    mHits.clear();
  }

  bool HadHit() const { return !mHits.empty(); }

  std::vector<Result> mHits;
};

// How the closest-hit collector breaks a tie between two hits at one
// fraction: the lower body id, then the lower sub-shape id, as unsigned
// 32-bit values. Result records whose ids sit in other fields specialise it.
template <class Result>
struct HitTieOrder {
  static uint32_t BodyID(const Result& r) { return r.mBodyID; }
  static uint32_t SubShapeID(const Result& r) { return r.mSubShapeID2.GetValue(); }
};

template <class Result>
class ClosestHitCollisionCollector : public CollisionCollector<Result> {
 public:
  void AddHit(const Result& result) override {
    // A NaN kept first would become the early-out fraction, against which
    // every later hit compares false: one bad hit would hide all others.
    if (std::isnan(result.mFraction)) return;
    if (mHadHit && !IsCloser(result)) return;
    mHit = result;
    mHadHit = 1;
    this->UpdateEarlyOutFraction(result.mFraction);
  }
  void Reset() override {
    CollisionCollector<Result>::Reset();
    mHadHit = 0;
  }

  bool HadHit() const { return mHadHit != 0; }
  const Result& GetHit() const { return mHit; }

 private:
  bool IsCloser(const Result& h) const {
    if (h.mFraction < mHit.mFraction) return true;
    if (!(h.mFraction == mHit.mFraction)) return false;
    using Order = HitTieOrder<Result>;
    const uint32_t body = Order::BodyID(h), keptBody = Order::BodyID(mHit);
    if (body != keptBody) return body < keptBody;
    return Order::SubShapeID(h) < Order::SubShapeID(mHit);
  }

  Result mHit{};
  uint8_t mHadHit = 0;
};

}  // namespace Qorvik
