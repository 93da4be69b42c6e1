// The audio module as the world uses it: opened by `mvl_create` when the
// configuration names a sound bank, handed the world's sound events by
// `mvl_present`, closed by `mvl_destroy`. This build has only the stub, which
// opens nothing and reports "built without audio (MVL_NO_AUDIO)"; a world then
// keeps its sound queue for polling.
//
//   char err[192] = {};
//   mvl_audio* a = mvl_audio_open("sounds.bank", nullptr, 0, err, sizeof err);
//   if (!a) printf("%s\n", err);
//   mvl_audio_close(a);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mvl_types.h"

struct mvl_audio;

namespace mvl {

// One queued sound event of the world.
struct PendingAudio {
  uint64_t tick = 0;
  char name[32] = {};  // at most 31 characters kept
  mvl_vec3 position{};
  float factor_a = 1.0f;
  float factor_b = 1.0f;
  uint32_t value = 0;
  uint8_t handed_out = 0;  // given to the caller or to the audio module
};

}  // namespace mvl

mvl_audio* mvl_audio_open(const char* bank, void* context, uint32_t parameter, char* err, size_t err_size);
void mvl_audio_close(mvl_audio* audio);
void mvl_audio_play(mvl_audio* audio, const mvl::PendingAudio* event);
void mvl_audio_listener(mvl_audio* audio, mvl_vec3 a, mvl_vec3 b, mvl_vec3 c, mvl_vec3 d);
uint32_t mvl_audio_voices(mvl_audio* audio);
uint32_t mvl_audio_render(mvl_audio* audio, void* buffer, uint32_t frames, uint32_t channels);
void mvl_audio_update(mvl_audio* audio, double seconds);
