// The card's blocks, planned on the chip's thread, mixed by several and played by one.
#include "pc/gf1/block_pipeline.h"

#include <stdexcept>
#include <utility>

#include "pc/gf1/spin_wait.h"

namespace pc::gf1 {

BlockPipeline::BlockPipeline(int mixers, const std::uint8_t* dram, std::function<void(PipelineBlock&)> play)
    : dram_(dram), play_(std::move(play)), ring_(capacity), mixer_count_(mixers) {
  // Each place is always its one mixer's (block k is mixer k mod n's, in place k mod
  // the capacity), so a mixer never takes another's block for its own.
  if (mixers < 1 || capacity % static_cast<std::uint32_t>(mixers) != 0)
    throw std::invalid_argument("block pipeline: the mixers must divide its places");
  for (int m = 0; m < mixers; ++m) threads_.emplace_back([this, m] { run_mixer(m); });
  threads_.emplace_back([this] { run_player(); });
}

BlockPipeline::~BlockPipeline() {
  stopping_.store(true, std::memory_order_seq_cst);
  {
    const std::lock_guard lock(mutex_);
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

template <class Ready>
void BlockPipeline::wait_until(Ready ready) {
  for (int i = 0; i < spin_rounds; ++i) {
    if (ready()) return;
    spin_pause();
  }
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  changed_.wait(lock, [&] { return ready() || stopping_.load(std::memory_order_seq_cst); });
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void BlockPipeline::notify() {
  // Pairs with a sleeper counting itself before its last look. The change before this
  // and the sleeper's count are both sequentially consistent, as are the two looks, so
  // either it sees the change or this sees it and wakes it (the lock orders the wake
  // after its wait). Fences would do the same, but ThreadSanitizer cannot follow them.
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
  {
    const std::lock_guard lock(mutex_);
  }
  changed_.notify_all();
}

PipelineBlock& BlockPipeline::next() {
  Place& place = ring_[added_ % capacity];
  wait_until([&] { return place.stage.load(std::memory_order_seq_cst) == free_place; });
  return place.block;
}

void BlockPipeline::add() {
  ring_[added_ % capacity].stage.store(planned, std::memory_order_seq_cst);
  ++added_;
  notify();
}

void BlockPipeline::wait_mixed() {
  wait_until([&] { return mixed_count_.load(std::memory_order_seq_cst) == added_; });
}

void BlockPipeline::drain() {
  wait_until([&] { return played_count_.load(std::memory_order_seq_cst) == added_; });
  if (failed_.load(std::memory_order_acquire)) {
    failed_.store(false, std::memory_order_relaxed);
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

void BlockPipeline::run_mixer(int index) {
  MixScratch scratch;
  for (std::uint32_t k = static_cast<std::uint32_t>(index);; k += static_cast<std::uint32_t>(mixer_count_)) {
    Place& place = ring_[k % capacity];
    // Block k is this mixer's once planned; the place is not planned again before the
    // player has freed it, and only after all blocks before it were planned.
    wait_until([&] { return place.stage.load(std::memory_order_seq_cst) == planned; });
    if (stopping_.load(std::memory_order_acquire) && place.stage.load(std::memory_order_acquire) != planned) return;
    PipelineBlock& b = place.block;
    for (int p = 0, at = 0; p < b.part_count; ++p) {
      PlannedBlock& part = b.parts[static_cast<std::size_t>(p)];
      if (part.frames == 0) continue;
      mix_planned_block(part, dram_, b.left.data() + at, b.right.data() + at, scratch);
      at += part.frames;
    }
    place.stage.store(mixed, std::memory_order_seq_cst);
    mixed_count_.fetch_add(1, std::memory_order_seq_cst);
    notify();
  }
}

void BlockPipeline::run_player() {
  for (std::uint32_t k = 0;; ++k) {
    Place& place = ring_[k % capacity];
    wait_until([&] { return place.stage.load(std::memory_order_seq_cst) == mixed; });
    if (stopping_.load(std::memory_order_acquire) && place.stage.load(std::memory_order_acquire) != mixed) return;
    // After a failure the rest is let go: the run is ending.
    if (!failure_) {
      try {
        play_(place.block);
      } catch (...) {
        failure_ = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
    place.stage.store(free_place, std::memory_order_seq_cst);
    played_count_.fetch_add(1, std::memory_order_seq_cst);
    notify();
  }
}

}  // namespace pc::gf1
