// The 8253/8254 interval timer, channel 0 (IRQ 0). Channels 1 and 2 are accepted and
// ignored. Interrupt k after a count is loaded comes at load + k x divisor input
// clocks exactly; a divisor of 0 means 65536, the BIOS's 18.2 Hz.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/port_bus.h"

namespace pc {

class Pic;

class Pit final : public PortDevice {
 public:
  static constexpr std::uint16_t channel0_port = 0x40;
  static constexpr std::uint16_t control_port = 0x43;

  Pit(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {}

  // The BIOS's power-on programming: mode 3, divisor 65536.
  void power_on();

  // Called when the clock reaches the scheduled output edge.
  void on_event();

  std::uint8_t read8(std::uint16_t port) override;
  void write8(std::uint16_t port, std::uint8_t value) override;

  std::uint32_t divisor() const { return divisor_; }
  std::uint64_t interrupts() const { return interrupts_; }

 private:
  // A divisor of 0 counts the full 16 bits.
  static constexpr std::uint32_t full_count = 65536;

  // The control word written to port 43h (8254 data sheet, "Control Word Format").
  enum class Access : std::uint8_t { latch = 0, low = 1, high = 2, low_then_high = 3 };
  struct ControlWord {
    std::uint8_t bits = 0;
    std::uint8_t counter() const { return static_cast<std::uint8_t>(bits >> 6); }  // 7-6: counter 0-2 (3: read-back)
    Access access() const { return static_cast<Access>((bits >> 4) & 0x03); }       // 5-4: how the count is moved
    std::uint8_t mode() const { return static_cast<std::uint8_t>((bits >> 1) & 0x07); }  // 3-1: counting mode
  };

  void load(std::uint32_t divisor);
  std::uint16_t current_count() const;
  void schedule_next();

  Clock& clock_;
  Pic& pic_;
  Access access_ = Access::low_then_high;
  std::uint8_t mode_ = 3;
  bool expect_high_ = false;
  std::uint8_t pending_low_ = 0;
  std::uint32_t divisor_ = full_count;
  TimePs loaded_at_ps_ = 0;
  std::int64_t periods_done_ = 0;
  bool counting_ = false;
  bool latched_ = false;
  bool read_high_next_ = false;
  std::uint16_t latch_ = 0;
  std::uint64_t interrupts_ = 0;
};

}  // namespace pc
