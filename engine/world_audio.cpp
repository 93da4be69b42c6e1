// The world's queue of sound events, stamped with the tick that raised them,
// and its hand-over to the audio module.
#include <algorithm>
#include <cstring>

#include "engine/world_internal.h"

namespace mvl {
namespace {

// Sounds raised by the world wait in one queue until either `mvl_poll_audio` copies them out or
// `mvl_present` plays them. Both mark what they took and then compact the queue here, so an event
// goes to whichever comes first and never to both.
void drop_handed_out(mvl_world* w) {
  w->sounds.erase(std::remove_if(w->sounds.begin(), w->sounds.end(),
                                 [](const PendingAudio& e) { return e.handed_out != 0; }),
                  w->sounds.end());
}

}  // namespace

// Withdraws waiting sounds of this tick and later: tick 12 removes those of 12 and 13 but keeps
// 11.
void drop_sounds_from(mvl_world* w, uint64_t tick) {
  w->sounds.erase(std::remove_if(w->sounds.begin(), w->sounds.end(),
                                 [tick](const PendingAudio& e) { return !e.handed_out && e.tick >= tick; }),
                  w->sounds.end());
}

}  // namespace mvl

using namespace mvl;

int mvl_play(mvl_world* world, const char* name, mvl_vec3 position, uint32_t value) {
  if (!world || !name) return MVL_ERR_ARGUMENT;
  // A full queue drops the sound and still reports success.
  if (world->sounds.size() >= kMaxSounds) return MVL_OK;
  PendingAudio e;
  e.tick = world->tick;
  // Leaves room for the terminator, so longer names are cut.
  const size_t n = strnlen(name, sizeof e.name - 1);
  std::memcpy(e.name, name, n);
  e.name[n] = '\0';
  e.position = position;
  e.value = value;
  try {
    world->sounds.push_back(e);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

// Returns how many were waiting, not how many were copied. With 5 waiting and room for 3 it
// returns 5 and keeps 2; a null `out` only counts.
uint32_t mvl_poll_audio(mvl_world* world, mvl_audio_event* out, uint32_t max) {
  if (!world) return 0;
  uint32_t waiting = 0, copied = 0;
  for (PendingAudio& e : world->sounds) {
    if (e.handed_out) continue;
    ++waiting;
    if (out && copied < max) {
      mvl_audio_event& a = out[copied++];
      std::memset(&a, 0, sizeof a);
      a.tick = e.tick;
      std::memcpy(a.name, e.name, sizeof a.name);
      a.position = e.position;
      a.factor_a = e.factor_a;
      a.factor_b = e.factor_b;
      a.value = e.value;
      e.handed_out = 1;
    }
  }
  drop_handed_out(world);
  return waiting;
}

// Without an audio module the queue is left for polling.
void mvl_present(mvl_world* world) {
  if (!world || !world->audio) return;
  for (PendingAudio& e : world->sounds) {
    if (e.handed_out) continue;
    mvl_audio_play(world->audio, &e);
    e.handed_out = 1;
  }
  drop_handed_out(world);
}

void mvl_set_listener(mvl_world* world, mvl_vec3 a, mvl_vec3 b, mvl_vec3 c, mvl_vec3 d) {
  if (!world || !world->audio) return;
  mvl_audio_listener(world->audio, a, b, c, d);
}

uint32_t mvl_render_audio(mvl_world* world, void* buffer, uint32_t frames, uint32_t channels) {
  if (!world || !world->audio || !buffer) return 0;
  return mvl_audio_render(world->audio, buffer, frames, channels);
}
