/*
 * Plays a time-ordered list of scan codes into a one-byte data latch. script() and send_soon()
 * fill the list, the clock's keyboard event drives on_event(), and next_ marks the first entry not
 * yet sent. One event stands for the earliest unsent entry, so it is set again after each change.
 */
#include "pc/keyboard.h"

#include <algorithm>

namespace pc {

void Keyboard::script(std::vector<KeyEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.at_ps < b.at_ps; });
  script_ = std::move(events);
  next_ = 0;
  schedule_next();
}

void Keyboard::schedule_next() {
  if (next_ < script_.size())
    clock_.schedule(EventSource::keyboard, script_[next_].at_ps);
  else
    clock_.cancel(EventSource::keyboard);
}

void Keyboard::send_soon(std::uint8_t scancode) {
  // Posted back to back at 5 ms with nothing sent before, two codes get 5 ms and 6 ms.
  TimePs at = std::max(clock_.now_ps(), last_sent_ps_ + byte_transfer_ps);
  const KeyEvent e{at, scancode};
  const auto pos = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_), script_.end(), e,
                                    [](const KeyEvent& a, const KeyEvent& b) { return a.at_ps < b.at_ps; });
  script_.insert(pos, e);
  last_sent_ps_ = at;
  schedule_next();
}

void Keyboard::send(std::uint8_t scancode) {
  last_sent_ps_ = clock_.now_ps();
  data_ = scancode;
  output_full_ = true;
  constexpr std::size_t bios_ring_keys = 15;
  // Release codes and presses beyond the fifteenth stay out of the buffer; the data port still
  // shows them.
  if (scancode < 0x80 && bios_buffer_.size() < bios_ring_keys) bios_buffer_.push_back(scancode);
}

void Keyboard::on_event() {
  while (next_ < script_.size() && script_[next_].at_ps <= clock_.now_ps()) send(script_[next_++].scancode);
  schedule_next();
}

std::uint8_t Keyboard::read8(std::uint16_t port) {
  if (port == data_port) {
    output_full_ = false;
    return data_;
  }
  if (port == status_port) return output_full_ ? 0x1D : 0x1C;  // bit 0: output buffer full
  return 0xFF;
}

}  // namespace pc
