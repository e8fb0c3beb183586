// The card's chip on a thread of its own. Mixing is most of what a run with sound
// costs, and it depends on nothing but the writes the program makes and when: so the
// machine's thread only notes each write with its bus time, and this thread applies
// them, in order and at the same virtual times, to the one chip. The output is the same
// bytes as mixing on the machine's thread, handed to the same sinks in the same blocks.
//
// Ownership passes back and forth: the thread owns the chip while writes are queued;
// `drain()` waits until it has applied every one, after which the machine's thread may
// use the chip directly (a read, the end of a run) until it queues the next write.
// The queue's indices carry the happens-before both ways.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "pc/time.h"

namespace pc::gf1 {

// A bus cycle that reaches the chip, with the selects it was made under.
struct ChipWrite {
  enum class Kind : std::uint8_t {
    data_high,    // 8-bit data port
    data_low,     // 16-bit data port's low byte on its own
    data_word,    // 16-bit data port
    dram,         // DRAM data port
    line_output,  // the board's mix latch: value 1 connects the line output, 0 cuts it
    catch_up,     // nothing written: the output brought up to the cycle's time
  };
  TimePs at_ps;
  std::uint16_t value;
  std::uint8_t voice_select;
  std::uint8_t register_select;
  Kind kind;
};

class MixingThread {
 public:
  // `apply` runs on the thread, given the writes in the order they were queued, a run
  // of them at a time.
  explicit MixingThread(std::function<void(std::span<const ChipWrite>)> apply);
  ~MixingThread();
  MixingThread(const MixingThread&) = delete;
  MixingThread& operator=(const MixingThread&) = delete;

  void push(const ChipWrite& write) {
    if (tail_ - known_head_ == capacity) wait_for_room();
    ring_[tail_ & mask] = write;
    ++tail_;
    // Writes are handed over a batch at a time: the line holding the tail then moves
    // between the cores once a batch, not once a write.
    if ((tail_ & (publish_batch - 1)) == 0) publish();
  }

  // Returns once every queued write has been applied; what `apply` threw meanwhile is
  // thrown here, on the machine's thread.
  void drain();

 private:
  static constexpr std::uint32_t capacity = 1u << 14;
  static constexpr std::uint32_t mask = capacity - 1;
  static constexpr std::uint32_t publish_batch = 64;
  static constexpr std::uint32_t wake_batch = 256;

  // Hands over what is queued; the thread, should it have gone to sleep, is woken only
  // once a few batches have gathered (a wake-up costs more than applying them), or by
  // drain().
  void publish() {
    published_tail_.store(tail_, std::memory_order_release);
    if (tail_ - woken_at_ >= wake_batch) wake();
  }
  void wait_for_room();
  void wake();
  void run();
  // Applies what is queued; false once there was nothing.
  bool apply_queued();

  std::function<void(std::span<const ChipWrite>)> apply_;
  std::vector<ChipWrite> ring_;

  // The machine's thread's own view, on a line of its own: it changes with every write.
  alignas(64) std::uint32_t tail_ = 0;
  std::uint32_t known_head_ = 0;
  std::uint32_t woken_at_ = 0;

  alignas(64) std::atomic<std::uint32_t> published_tail_{0};
  alignas(64) std::atomic<std::uint32_t> head_{0};
  // Either side sleeps only after it has polled a while: the thread when nothing is
  // queued, drain() while the thread works. Each says so before its last look, and the
  // other side looks at that after its own change (both behind a full fence), so no
  // wake-up is missed.
  alignas(64) std::atomic<bool> thread_sleeping_{false};
  std::atomic<bool> drain_sleeping_{false};
  std::mutex sleep_mutex_;
  std::condition_variable thread_wake_;
  std::condition_variable drain_wake_;
  bool wake_requested_ = false;  // under sleep_mutex_
  bool stopping_ = false;        // under sleep_mutex_
  std::exception_ptr failure_;   // written by the thread before it publishes its head
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace pc::gf1
