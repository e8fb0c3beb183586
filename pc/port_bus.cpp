#include "pc/port_bus.h"

#include <cassert>

namespace pc {

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice* device, Polling polling) {
  assert(first <= last);
  std::uint8_t index = 0;
  for (std::size_t i = 1; i < devices_.size(); ++i)
    if (devices_[i] == device) index = static_cast<std::uint8_t>(i);
  if (index == 0) {
    assert(devices_.size() < 256);
    devices_.push_back(device);
    index = static_cast<std::uint8_t>(devices_.size() - 1);
  }
  for (std::uint32_t p = first; p <= last; ++p) {
    slot_[p] = index;
    polls_[p] = polling == Polling::waits_for_events;
  }
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t p = first; p <= last; ++p) {
    slot_[p] = 0;
    polls_[p] = false;
  }
}

}  // namespace pc
