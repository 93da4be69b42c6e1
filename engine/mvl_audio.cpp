// The audio stub of this build: no audio module is linked, so opening always
// fails with the text that tells why.
#include "engine/mvl_audio.h"

#include "platform/mvl_errbuf.h"

struct mvl_audio {
  int unused;
};

mvl_audio* mvl_audio_open(const char*, void*, uint32_t, char* err, size_t err_size) {
  mvl::copy_error(err, err_size, "built without audio (MVL_NO_AUDIO)");
  return nullptr;
}

void mvl_audio_close(mvl_audio* audio) { delete audio; }
void mvl_audio_play(mvl_audio*, const mvl::PendingAudio*) {}
void mvl_audio_listener(mvl_audio*, mvl_vec3, mvl_vec3, mvl_vec3, mvl_vec3) {}
uint32_t mvl_audio_voices(mvl_audio*) { return 0; }
uint32_t mvl_audio_render(mvl_audio*, void*, uint32_t, uint32_t) { return 0; }
void mvl_audio_update(mvl_audio*, double) {}
