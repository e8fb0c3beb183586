/*
 * Ports reach devices through a table of small indices: a device keeps one slot however many
 * ranges it maps, and unmapping only points ports back at slot 0.
 */
#include "pc/port_bus.h"

#include <cassert>
#include <stdexcept>

namespace pc {

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice* device, Polling polling) {
  assert(first <= last);
  std::uint8_t index = 0;
  for (std::size_t i = 1; i < device_count_; ++i)
    if (devices_[i] == device) index = static_cast<std::uint8_t>(i);
  if (index == 0) {
    if (device_count_ == devices_.size()) throw std::length_error("port bus: too many devices");
    devices_[device_count_] = device;
    index = static_cast<std::uint8_t>(device_count_++);
  }
  // The counter is wider than a port, since 16 bits would wrap after 0xFFFF and never pass a
  // `last` of 0xFFFF.
  for (std::uint32_t p = first; p <= last; ++p) {
    slot_[p] = index;
    polls_.set(p, polling == Polling::waits_for_events);
  }
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t p = first; p <= last; ++p) {
    slot_[p] = 0;
    polls_.reset(p);
  }
}

}  // namespace pc
