// The keyboard controller as a program that only peeks at port 0x60 sees it: the data
// port holds the last set-1 scan code the keyboard sent (press codes below 0x80, release
// codes with bit 7 set). The BIOS's keyboard interrupt keeps the typed keys in its buffer,
// which nothing here reads.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace pc {

struct KeyEvent {
  TimePs at_ps = 0;
  std::uint8_t scancode = 0;
};

class Keyboard final : public PortDevice {
 public:
  static constexpr std::uint16_t data_port = 0x60;
  static constexpr std::uint16_t status_port = 0x64;

  explicit Keyboard(Clock& clock) : clock_(clock) {}

  // Scripted keys, in any order; each is sent when virtual time reaches it.
  void script(std::vector<KeyEvent> events);
  // A key from the host's keyboard, sent now.
  void send(std::uint8_t scancode);
  // A key from the host's keyboard, sent as soon as the keyboard can: each byte takes
  // about a millisecond on the keyboard's serial line, so a press and its release never
  // land between the same two reads of the port.
  void send_soon(std::uint8_t scancode);
  static constexpr TimePs byte_transfer_ps = ps_per_ms;
  void on_event();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t, std::uint8_t) override {}

  // Press codes the BIOS has put in its buffer (at most 15, as its ring holds).
  const std::vector<std::uint8_t>& bios_buffer() const { return bios_buffer_; }

 private:
  void schedule_next();

  Clock& clock_;
  std::vector<KeyEvent> script_;
  std::size_t next_ = 0;
  TimePs last_sent_ps_ = -byte_transfer_ps;
  std::uint8_t data_ = 0;
  bool output_full_ = false;
  std::vector<std::uint8_t> bios_buffer_;
};

}  // namespace pc
