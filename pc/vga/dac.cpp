/*
 * Collects three data bytes into one colour and keeps three forms of it in step: 6-bit, 8-bit and
 * packed word. Reads and writes have separate indices but share one component counter.
 */
#include "pc/vga/dac.h"

namespace pc::vga {

namespace {
constexpr std::uint8_t six_bits = 0x3F;
}

Dac::Committed Dac::write_data(std::uint8_t value) {
  value &= six_bits;
  if (component_ < 2) {
    pending_[component_++] = value;
    return {};
  }
  component_ = 0;
  // The 8-bit index wraps from 255 to 0.
  const std::uint8_t index = write_index_++;
  const std::size_t at = index * 3u;
  const std::array<std::uint8_t, 3> next{pending_[0], pending_[1], value};
  const bool changed = rgb6_[at] != next[0] || rgb6_[at + 1] != next[1] || rgb6_[at + 2] != next[2];
  for (std::size_t c = 0; c < 3; ++c) {
    rgb6_[at + c] = next[c];
    rgb8_[at + c] = dac_to_8bit(next[c]);
  }
  rgb8_words_[index] = rgb_word(rgb8_.data() + at);
  return {changed, index};
}

std::uint8_t Dac::read_data() {
  const std::uint8_t v = rgb6_[read_index_ * 3u + component_];
  if (++component_ == 3) {
    component_ = 0;
    ++read_index_;
  }
  return v;
}

// `entries` may be at most 256; entries beyond it turn black in all three forms. The pel mask is
// left alone.
void Dac::load(const std::uint8_t* rgb6, std::uint16_t entries) {
  rgb6_.fill(0);
  for (std::size_t i = 0; i < entries * 3u; ++i) rgb6_[i] = rgb6[i] & six_bits;
  for (std::size_t i = 0; i < rgb6_.size(); ++i) rgb8_[i] = dac_to_8bit(rgb6_[i]);
  for (std::size_t i = 0; i < rgb8_words_.size(); ++i) rgb8_words_[i] = rgb_word(rgb8_.data() + i * 3);
  write_index_ = 0;
  read_index_ = 0;
  component_ = 0;
  reading_ = false;
}

}  // namespace pc::vga
