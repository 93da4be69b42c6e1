// The floating-point control state of the calling thread (rounding, flush to
// zero, denormals as zero), read and set as one word, so that jobs compute
// under the state of the thread that started their pass: a worker whose own
// state differs would round or flush differently and break determinism
// across thread counts. On a processor without such a word the functions
// do nothing.
//
//   const uint32_t caller = FloatState::sGet();        // at the pass start
//   jobs.ParallelFor(n, 32, [&](uint32_t b, uint32_t e) {
//     FloatState::Scope scope(caller);                  // restored after
//     Work(b, e);
//   });
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#define QORVIK_FLOAT_STATE_SSE 1
#endif

namespace Qorvik::FloatState {

inline uint32_t sGet() {
#ifdef QORVIK_FLOAT_STATE_SSE
  return _mm_getcsr();
#else
  return 0;
#endif
}

inline void sSet(uint32_t state) {
#ifdef QORVIK_FLOAT_STATE_SSE
  _mm_setcsr(state);
#else
  (void)state;
#endif
}

// Takes on a state for its lifetime and puts the thread's own back; sticky
// exception flags raised meanwhile are kept in neither direction.
class Scope {
 public:
  explicit Scope(uint32_t state) : mSaved(sGet()), mChanged(mSaved != state) {
    if (mChanged) sSet(state);
  }
  ~Scope() {
    if (mChanged) sSet(mSaved);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  uint32_t mSaved;
  bool mChanged;
};

}  // namespace Qorvik::FloatState
