// What becomes of the chip's mix once its voices are summed: the card's line output
// (when it has one), the 16-bit stage, and the frames handed to a sink in blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/gf1/output_stage.h"
#include "pc/time.h"

namespace pc::gf1 {

// The longest block of frames the chip mixes at once.
inline constexpr int mix_block_frames = 1024;

class ChipOutput {
 public:
  explicit ChipOutput(AudioSink* sink);

  // The line output everything passes before the 16-bit stage; none: the mix reaches
  // the stage as it is.
  void set_stage(OutputStage* stage) { stage_ = stage; }
  OutputStage* stage() const { return stage_; }

  // One mixed block, starting at `start_ps`, at `rate_hz`; `audible` is the DAC's state
  // (off, the stage gets silence). The block's samples are used as scratch.
  void block(TimePs start_ps, double rate_hz, bool audible, float* left, float* right, int frames);
  // Hands what has been rendered so far to the sink.
  void flush();

 private:
  static constexpr std::size_t pending_limit_frames = 2048;

  AudioSink* sink_;
  OutputStage* stage_ = nullptr;
  std::vector<std::int16_t> pending_;
  TimePs pending_start_ps_ = 0;
  double pending_rate_hz_ = 0;
};

}  // namespace pc::gf1
