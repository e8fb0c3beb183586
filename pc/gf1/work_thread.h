// A thread of the card's own and the queue that feeds it: the machine's thread (or
// whichever thread owns the work at the moment) adds items, the thread works through
// them in order. The card's chip thread is one: it applies the chip's writes and plans
// the blocks its pipeline mixes (see gus_card.h).
//
// One side adds at a time. Ownership of what the items act on passes with the queue:
// the thread has it while items are queued; once `drain()` returns, the adding side may
// use it directly until it adds the next item. The queue's indices carry the
// happens-before both ways.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "pc/gf1/spin_wait.h"

namespace pc::gf1 {

// `capacity`: items the queue holds; `publish_batch`: items handed over at once (the
// line holding the tail then moves between the cores once a batch, not once an item);
// both powers of two.
template <class Item, std::uint32_t capacity, std::uint32_t publish_batch>
class WorkThread {
  static_assert((capacity & (capacity - 1)) == 0 && (publish_batch & (publish_batch - 1)) == 0);
  static_assert(publish_batch <= capacity);

 public:
  // `work` runs on the thread, given the items in the order they were added, a run of
  // them at a time.
  explicit WorkThread(std::function<void(std::span<Item>)> work) : work_(std::move(work)), ring_(capacity) {
    thread_ = std::thread([this] { run(); });
  }
  ~WorkThread() {
    {
      const std::lock_guard lock(sleep_mutex_);
      stopping_ = true;
    }
    thread_wake_.notify_one();
    thread_.join();
  }
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;

  // The next item's place, to fill in before `add()`.
  Item& next() {
    if (tail_ - known_head_ == capacity) wait_for_room();
    return ring_[tail_ & mask];
  }
  void add() {
    ++tail_;
    if ((tail_ & (publish_batch - 1)) == 0) publish();
  }
  void add(const Item& item) {
    next() = item;
    add();
  }

  // Returns once every item added has been worked through; what `work` threw meanwhile
  // is thrown here.
  void drain() {
    publish();
    wake();
    wait_for_head([&](std::uint32_t head) { return head == tail_; });
    if (failed_.load(std::memory_order_acquire)) {
      failed_.store(false, std::memory_order_relaxed);
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
  }

 private:
  static constexpr std::uint32_t mask = capacity - 1;
  // The thread, should it have gone to sleep, is woken once this many items wait (a
  // wake-up costs more than working through a few), or by drain().
  static constexpr std::uint32_t wake_batch = std::max(publish_batch, capacity / 64);
  // At most this many items are worked through before the head is published, so a full
  // queue frees up while the thread works.
  static constexpr std::uint32_t publish_every = std::max(publish_batch, capacity / 16);

  void publish() {
    published_tail_.store(tail_, std::memory_order_release);
    if (tail_ - woken_at_ >= wake_batch) wake();
  }

  void wake() {
    woken_at_ = tail_;
    // Pairs with the thread saying it sleeps before its last look at the tail: the
    // tail stored again and the look at the flag are sequentially consistent, as are
    // the thread's, so either it sees the items or this sees it asleep.
    published_tail_.store(tail_, std::memory_order_seq_cst);
    if (!thread_sleeping_.load(std::memory_order_seq_cst)) return;
    {
      const std::lock_guard lock(sleep_mutex_);
      wake_requested_ = true;
    }
    thread_wake_.notify_one();
  }

  void wait_for_room() {
    published_tail_.store(tail_, std::memory_order_release);
    wake();
    wait_for_head([&](std::uint32_t head) { return tail_ - head < capacity; });
  }

  // Polls the thread's head a while, then sleeps until it satisfies `enough`.
  template <class Enough>
  void wait_for_head(Enough enough) {
    std::uint32_t head = head_.load(std::memory_order_acquire);
    for (int i = 0; !enough(head) && i < spin_rounds; ++i) {
      spin_pause();
      head = head_.load(std::memory_order_acquire);
    }
    if (!enough(head)) {
      std::unique_lock lock(sleep_mutex_);
      adder_sleeping_.store(true, std::memory_order_seq_cst);
      adder_wake_.wait(lock, [&] { return enough(head = head_.load(std::memory_order_seq_cst)); });
      adder_sleeping_.store(false, std::memory_order_relaxed);
    }
    known_head_ = head;
  }

  // Works through what is queued; false when there was nothing.
  bool work_queued() {
    std::uint32_t head = head_.load(std::memory_order_relaxed);
    const std::uint32_t tail = published_tail_.load(std::memory_order_acquire);
    if (head == tail) return false;
    while (head != tail) {
      // One contiguous stretch of the ring.
      const std::uint32_t count = std::min({tail - head, capacity - (head & mask), publish_every});
      // After a failure the rest is let go: the run is ending.
      if (!failure_) {
        try {
          work_(std::span<Item>(ring_).subspan(head & mask, count));
        } catch (...) {
          failure_ = std::current_exception();
          failed_.store(true, std::memory_order_release);
        }
      }
      head += count;
      // Sequentially consistent for the look at the adder's flag below.
      head_.store(head, std::memory_order_seq_cst);
      // A full queue's adder may be asleep waiting for this room.
      if (head != tail && adder_sleeping_.load(std::memory_order_seq_cst)) {
        { const std::lock_guard lock(sleep_mutex_); }
        adder_wake_.notify_one();
      }
    }
    // Pairs with the adding side saying it sleeps before its last look at the head.
    if (adder_sleeping_.load(std::memory_order_seq_cst)) {
      // Taking the lock orders the notice after the adder has gone to sleep or seen the head.
      { const std::lock_guard lock(sleep_mutex_); }
      adder_wake_.notify_one();
    }
    return true;
  }

  void run() {
    for (;;) {
      if (work_queued()) continue;
      bool found = false;
      for (int i = 0; i < spin_rounds && !found; ++i) {
        spin_pause();
        found = published_tail_.load(std::memory_order_relaxed) != head_.load(std::memory_order_relaxed);
      }
      if (found) continue;
      std::unique_lock lock(sleep_mutex_);
      thread_sleeping_.store(true, std::memory_order_seq_cst);
      thread_wake_.wait(lock, [&] {
        return wake_requested_ || stopping_ ||
               published_tail_.load(std::memory_order_seq_cst) != head_.load(std::memory_order_relaxed);
      });
      thread_sleeping_.store(false, std::memory_order_relaxed);
      wake_requested_ = false;
      if (stopping_ && published_tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_relaxed))
        return;
    }
  }

  std::function<void(std::span<Item>)> work_;
  std::vector<Item> ring_;

  // The adding side's own view, on a line of its own: it changes with every item.
  alignas(64) std::uint32_t tail_ = 0;
  std::uint32_t known_head_ = 0;
  std::uint32_t woken_at_ = 0;

  alignas(64) std::atomic<std::uint32_t> published_tail_{0};
  alignas(64) std::atomic<std::uint32_t> head_{0};
  // Either side sleeps only after it has polled a while: the thread when nothing is
  // queued, the adder while the thread works (for room, or for all to be done). Each
  // says so before its last look, and the other looks at that after its own change
  // (all four sequentially consistent), so no wake-up is missed.
  alignas(64) std::atomic<bool> thread_sleeping_{false};
  std::atomic<bool> adder_sleeping_{false};
  std::mutex sleep_mutex_;
  std::condition_variable thread_wake_;
  std::condition_variable adder_wake_;
  bool wake_requested_ = false;  // under sleep_mutex_
  bool stopping_ = false;        // under sleep_mutex_
  std::exception_ptr failure_;   // written by the thread before it publishes its head
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace pc::gf1
