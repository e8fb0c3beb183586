/*
 * Passes keys and a stop request between threads, the keys under a lock.
 */
#include "host/mailbox.h"

namespace host {

void Mailbox::post_key(std::uint8_t scancode) {
  {
    std::lock_guard lock(keys_mutex_);
    keys_.push_back(scancode);
  }
  keys_waiting_.store(true, std::memory_order_release);
}

void Mailbox::request_stop() { stop_.store(true, std::memory_order_release); }

void Mailbox::deliver_keys(pc::Keyboard& keyboard) {
  // Cleared before the list is read, so a key posted meanwhile raises it again and isn't stranded.
  if (!keys_waiting_.exchange(false, std::memory_order_acquire)) return;
  std::lock_guard lock(keys_mutex_);
  for (std::uint8_t code : keys_) keyboard.send_soon(code);
  keys_.clear();
}

}  // namespace host
