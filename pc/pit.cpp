/*
 * Models the timer channel behind IRQ 0 from virtual time, without ticking. load() stores when
 * counting began and with what divisor; the edges and the count read back are computed from those
 * two. Each edge raises the interrupt and schedules the next, while a control word that sets the
 * access mode cancels it until write8() has a full new count.
 */
#include "pc/pit.h"

#include "pc/pic.h"

namespace pc {

void Pit::power_on() {
  mode_ = 3;
  access_ = Access::low_then_high;
  load(full_count);
}

void Pit::load(std::uint32_t divisor) {
  divisor_ = divisor == 0 ? full_count : divisor;
  loaded_at_ps_ = clock_.now_ps();
  periods_done_ = 0;
  counting_ = true;
  schedule_next();
}

void Pit::schedule_next() {
  // Counted from the load, not from the last edge, so rounding to picoseconds does not add up.
  const std::int64_t ticks = (periods_done_ + 1) * static_cast<std::int64_t>(divisor_);
  clock_.schedule(EventSource::pit, loaded_at_ps_ + pit_ticks_to_ps(ticks));
}

void Pit::on_event() {
  if (!counting_) return;
  ++periods_done_;
  ++interrupts_;
  pic_.raise(0);
  schedule_next();
}

std::uint16_t Pit::current_count() const {
  const TimePs elapsed = clock_.now_ps() - loaded_at_ps_;
  // 128 bits, because picoseconds times about 1.19 MHz outgrow 63 bits within eight seconds.
  const auto ticks = static_cast<std::int64_t>(static_cast<Int128>(elapsed) * pit_input_hz / ps_per_second);
  const auto into_period = static_cast<std::uint32_t>(ticks % divisor_);
  // 2300 ticks at divisor 1000 read as 700; a fresh count of 65536 reads as 0.
  return static_cast<std::uint16_t>((divisor_ - into_period) & 0xFFFF);
}

std::uint8_t Pit::read8(std::uint16_t port) {
  if (port != channel0_port) return 0xFF;
  const std::uint16_t count = latched_ ? latch_ : current_count();
  std::uint8_t value = 0;
  if (access_ == Access::high) {
    value = static_cast<std::uint8_t>(count >> 8);
    latched_ = false;
  } else if (access_ == Access::low) {
    value = static_cast<std::uint8_t>(count & 0xFF);
    latched_ = false;
  } else {
    value = static_cast<std::uint8_t>(read_high_next_ ? count >> 8 : count & 0xFF);
    // The latch holds until the high byte is read, so both halves come from one count.
    if (read_high_next_) latched_ = false;
    read_high_next_ = !read_high_next_;
  }
  return value;
}

void Pit::write8(std::uint16_t port, std::uint8_t value) {
  if (port == control_port) {
    const ControlWord control{value};
    if (control.counter() != 0) return;  // channels 1 and 2 (speaker, refresh) are not modelled
    const Access access = control.access();
    if (access == Access::latch) {
      latch_ = current_count();
      latched_ = true;
      read_high_next_ = false;
      return;
    }
    // A control word stops the counter until its new count has been written.
    access_ = access;
    mode_ = control.mode();
    expect_high_ = false;
    read_high_next_ = false;
    counting_ = false;
    clock_.cancel(EventSource::pit);
    return;
  }
  if (port != channel0_port) return;
  switch (access_) {
    case Access::low:
      load(value);
      break;
    case Access::high:
      load(static_cast<std::uint32_t>(value) << 8);
      break;
    case Access::low_then_high:
      if (!expect_high_) {
        pending_low_ = value;
        expect_high_ = true;
      } else {
        expect_high_ = false;
        // Bytes 0xA9 then 0x04 load 0x04A9, or 1193; two zeros load 65536.
        load(static_cast<std::uint32_t>(pending_low_) | (static_cast<std::uint32_t>(value) << 8));
      }
      break;
    case Access::latch:
      break;
  }
}

}  // namespace pc
