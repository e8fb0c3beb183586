// Where the sound card's output goes: a WAV file, the host's audio device, a video
// recorder. Frames arrive in order, each block right after the one before.
#pragma once

#include <cstdint>
#include <span>

#include "pc/time.h"

namespace pc {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Stereo frames, interleaved left then right, at the card's output rate
  // (617400 / active voices per second); `at_ps` is the virtual time of the first one.
  virtual void audio(TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) = 0;
};

}  // namespace pc
