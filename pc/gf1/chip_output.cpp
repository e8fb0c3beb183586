// The chip's mix through the line output and the 16-bit stage to its sink.
#include "pc/gf1/chip_output.h"

#include <algorithm>

#include "pc/gf1/mix_kernels.h"

namespace pc::gf1 {

ChipOutput::ChipOutput(AudioSink* sink) : sink_(sink) {
  pending_.reserve(2 * pending_limit_frames + 2 * mix_block_frames);
}

void ChipOutput::block(TimePs start_ps, double rate_hz, bool audible, float* left, float* right, int frames) {
  // A block never mixes two rates: the chip flushes before its rate changes.
  if (pending_.empty()) pending_start_ps_ = start_ps;
  pending_rate_hz_ = rate_hz;
  const std::size_t first = pending_.size();
  pending_.resize(first + 2 * static_cast<std::size_t>(frames));
  std::int16_t* out = pending_.data() + first;
  if (stage_ && (audible || !stage_->at_rest())) {
    // A silenced DAC gives the stage nothing, and what charge it held drains away.
    if (!audible) {
      std::fill_n(left, frames, 0.0f);
      std::fill_n(right, frames, 0.0f);
    }
    if (stage_->rate_hz() != rate_hz) stage_->set_rate(rate_hz);
    stage_->process_to_16bit(left, right, frames, out);
  } else if (audible) {
    interleave_16bit(left, right, frames, out);
  }
  if (pending_.size() / 2 >= pending_limit_frames) flush();
}

void ChipOutput::flush() {
  if (pending_.empty()) return;
  if (sink_) sink_->audio(pending_start_ps_, pending_, pending_rate_hz_);
  pending_.clear();
}

}  // namespace pc::gf1
