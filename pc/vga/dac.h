// The VGA's colour look-up table (DAC): 256 entries of 6-bit red, green and blue, loaded
// and read back three bytes at a time through one write index and one read index.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

class Dac {
 public:
  static constexpr std::uint8_t read_state = 3;   // 0x3C7 reads this after a read index was set
  static constexpr std::uint8_t write_state = 0;  // ... and this after a write index was set

  void set_write_index(std::uint8_t index) {
    write_index_ = index;
    component_ = 0;
    reading_ = false;
  }
  void set_read_index(std::uint8_t index) {
    read_index_ = index;
    component_ = 0;
    reading_ = true;
  }
  std::uint8_t write_index() const { return write_index_; }
  std::uint8_t state() const { return reading_ ? read_state : write_state; }

  // One data byte. The entry changes only when its blue byte arrives, as on the chip,
  // so the caller learns whether the colours changed (and returns the entry touched).
  struct Committed {
    bool changed = false;
    std::uint8_t index = 0;
  };
  Committed write_data(std::uint8_t value);
  std::uint8_t read_data();

  // Whether the next data write completes an entry that would change colour.
  bool next_write_commits() const { return component_ == 2; }

  void load(const std::uint8_t* rgb6, std::uint16_t entries);
  std::array<std::uint8_t, 3> entry(std::uint8_t index) const {
    return {rgb6_[index * 3u], rgb6_[index * 3u + 1], rgb6_[index * 3u + 2]};
  }
  // 8-bit red, green, blue per entry, as a display shows them: round(v x 255 / 63).
  const std::array<std::uint8_t, 768>& rgb8() const { return rgb8_; }
  // The same, an entry a word: red in the low byte, then green, then blue, so that a
  // row of pixels is written a word at a time instead of three bytes at a time.
  const std::array<std::uint32_t, 256>& rgb8_words() const { return rgb8_words_; }

  std::uint8_t pel_mask = 0xFF;

 private:
  std::array<std::uint8_t, 768> rgb6_{};
  std::array<std::uint8_t, 768> rgb8_{};
  std::array<std::uint32_t, 256> rgb8_words_{};
  std::array<std::uint8_t, 2> pending_{};  // red and green, held until blue
  std::uint8_t write_index_ = 0;
  std::uint8_t read_index_ = 0;
  std::uint8_t component_ = 0;
  bool reading_ = false;
};

constexpr std::uint32_t rgb_word(const std::uint8_t* rgb8) {
  return rgb8[0] | static_cast<std::uint32_t>(rgb8[1]) << 8 | static_cast<std::uint32_t>(rgb8[2]) << 16;
}

constexpr std::uint8_t dac_to_8bit(std::uint8_t v6) {
  return static_cast<std::uint8_t>((static_cast<unsigned>(v6) * 255u + 31u) / 63u);
}

}  // namespace pc::vga
