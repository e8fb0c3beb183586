// The ISA I/O space: 65536 byte ports, each decoded by at most one device. A port that
// nobody decodes reads 0xFF (open bus) and ignores writes.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read8(std::uint16_t port) = 0;
  virtual void write8(std::uint16_t port, std::uint8_t value) = 0;
  // OUT DX, AX: AL to DX, AH to DX + 1, unless the device decodes 16-bit cycles itself.
  virtual void write16(std::uint16_t port, std::uint16_t value) {
    write8(port, static_cast<std::uint8_t>(value & 0xFF));
    write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }
};

// Whether a program reading a port over and over is waiting for a timed event (the
// retrace bit, a key) and may be skipped ahead to it, or using the reads as a delay.
enum class Polling : std::uint8_t { delay_only, waits_for_events };

class PortBus {
 public:
  PortBus() = default;

  void map(std::uint16_t first, std::uint16_t last, PortDevice* device,
           Polling polling = Polling::delay_only);
  void unmap(std::uint16_t first, std::uint16_t last);

  std::uint8_t read8(std::uint16_t port) {
    PortDevice* d = devices_[slot_[port]];
    return d ? d->read8(port) : std::uint8_t{0xFF};
  }
  void write8(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = devices_[slot_[port]]) d->write8(port, value);
  }
  void write16(std::uint16_t port, std::uint16_t value) {
    PortDevice* d = devices_[slot_[port]];
    PortDevice* d_high = devices_[slot_[static_cast<std::uint16_t>(port + 1)]];
    if (d && d == d_high) {
      d->write16(port, value);
      return;
    }
    write8(port, static_cast<std::uint8_t>(value & 0xFF));
    write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }
  bool waits_for_events(std::uint16_t port) const { return polls_.test(port); }

 private:
  // Slot 0 is "nobody": a null device. A fixed table, so a bus access is one load
  // fewer than through a vector's buffer.
  std::array<PortDevice*, 16> devices_{};
  std::size_t device_count_ = 1;
  std::array<std::uint8_t, 65536> slot_{};
  // Off the write path, so a bit a port rather than a byte: 8 KB to clear at start-up, not 64.
  std::bitset<65536> polls_;
};

}  // namespace pc
