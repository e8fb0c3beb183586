// The chip's writes, queued on the machine's thread and applied on the mixing thread.
#include "pc/gf1/mixing_thread.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pc::gf1 {

namespace {

// A busy wait's pause: lets the other thread of the core run, and costs the bus less.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// How long either side polls before it sleeps: a sleep and its wake-up cost tens of
// microseconds, more than the next batch of writes usually takes to come.
constexpr int spin_rounds = 2000;
// At most this many writes are applied before the head is published, so a full queue
// frees up while the thread works through it.
constexpr std::uint32_t publish_every = 1024;

}  // namespace

MixingThread::MixingThread(std::function<void(std::span<const ChipWrite>)> apply)
    : apply_(std::move(apply)), ring_(capacity) {
  thread_ = std::thread([this] { run(); });
}

MixingThread::~MixingThread() {
  {
    const std::lock_guard lock(sleep_mutex_);
    stopping_ = true;
  }
  thread_wake_.notify_one();
  thread_.join();
}

void MixingThread::wake() {
  woken_at_ = tail_;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!thread_sleeping_.load(std::memory_order_relaxed)) return;
  {
    const std::lock_guard lock(sleep_mutex_);
    wake_requested_ = true;
  }
  thread_wake_.notify_one();
}

void MixingThread::wait_for_room() {
  published_tail_.store(tail_, std::memory_order_release);
  wake();
  for (;;) {
    known_head_ = head_.load(std::memory_order_acquire);
    if (tail_ - known_head_ < capacity) return;
    spin_pause();
  }
}

void MixingThread::drain() {
  published_tail_.store(tail_, std::memory_order_release);
  wake();
  std::uint32_t head = head_.load(std::memory_order_acquire);
  for (int i = 0; head != tail_ && i < spin_rounds; ++i) {
    spin_pause();
    head = head_.load(std::memory_order_acquire);
  }
  if (head != tail_) {
    std::unique_lock lock(sleep_mutex_);
    drain_sleeping_.store(true, std::memory_order_seq_cst);
    drain_wake_.wait(lock, [&] { return head_.load(std::memory_order_seq_cst) == tail_; });
    drain_sleeping_.store(false, std::memory_order_relaxed);
    head = tail_;
  }
  known_head_ = head;
  if (failed_.load(std::memory_order_acquire)) {
    failed_.store(false, std::memory_order_relaxed);
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

bool MixingThread::apply_queued() {
  std::uint32_t head = head_.load(std::memory_order_relaxed);
  const std::uint32_t tail = published_tail_.load(std::memory_order_acquire);
  if (head == tail) return false;
  while (head != tail) {
    // One contiguous stretch of the ring, at most `publish_every` long.
    const std::uint32_t count = std::min({tail - head, capacity - (head & mask), publish_every});
    // After a failure the rest of the run's writes are let go: the run is ending.
    if (!failure_) {
      try {
        apply_(std::span<const ChipWrite>(ring_).subspan(head & mask, count));
      } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    head += count;
    head_.store(head, std::memory_order_release);
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (drain_sleeping_.load(std::memory_order_relaxed)) {
    // Taking the lock orders this after drain() has gone to sleep or seen the head.
    { const std::lock_guard lock(sleep_mutex_); }
    drain_wake_.notify_one();
  }
  return true;
}

void MixingThread::run() {
  for (;;) {
    if (apply_queued()) continue;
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
    if (stopping_ && published_tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_relaxed)) return;
  }
}

}  // namespace pc::gf1
