// The card's mixed blocks made by several threads at once. The chip's own thread only
// plans each block: it notes its voices' state at the block's start and moves them on
// to its end without mixing a sample. Mixing threads take the planned blocks in turns
// (block k to mixer k mod n) and mix each from its noted state, which gives the very
// samples the chip would have mixed; the output thread plays the mixed blocks in order.
//
// A place in the ring holds a few of the chip's blocks back to back (a burst of register
// writes makes many blocks of a frame or two, and every hand-over costs more than they
// do); it goes from free to planned (the planner's), to mixed (its
// mixer's), to played (the player's) and free again. Every side polls a while for the
// step it waits on, then sleeps; every step wakes whoever sleeps.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/gf1/chip_output.h"
#include "pc/gf1/gf1.h"

namespace pc::gf1 {

struct PipelineBlock {
  static constexpr int max_parts = 8;
  // Taken in order, their frames back to back; a part of 0 frames: hand on what has
  // been played so far.
  std::array<PlannedBlock, max_parts> parts{};
  std::array<bool, max_parts> line_connected{};  // the mix latch, as each part was planned
  int part_count = 0;
  int frames = 0;
  // Room for one more chip block as long as `frames` is at most one block.
  bool has_room() const { return part_count < max_parts && frames <= mix_block_frames; }
  std::array<float, 2 * mix_block_frames> left{};
  std::array<float, 2 * mix_block_frames> right{};
};

class BlockPipeline {
 public:
  // `dram` is the chip's memory the mixers read; `play` runs on the output thread.
  BlockPipeline(int mixers, const std::uint8_t* dram, std::function<void(PipelineBlock&)> play);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // The planner's side: the next block's place (waits for one to be free), and handing
  // it on once it is filled in.
  PipelineBlock& next();
  void add();
  // Returns once every block added has been mixed: the mixers read the chip's memory,
  // so a write to it waits for this.
  void wait_mixed();
  // Returns once every block added has been played; what `play` threw meanwhile is
  // thrown here.
  void drain();

 private:
  static constexpr std::uint32_t capacity = 16;
  enum Stage : std::uint32_t { free_place, planned, mixed };

  struct Place {
    std::atomic<std::uint32_t> stage{free_place};
    PipelineBlock block;
  };

  template <class Ready>
  void wait_until(Ready ready);
  void notify();
  void run_mixer(int index);
  void run_player();

  const std::uint8_t* dram_;
  std::function<void(PipelineBlock&)> play_;
  std::vector<Place> ring_;
  std::uint32_t added_ = 0;  // the planner's
  alignas(64) std::atomic<std::uint32_t> mixed_count_{0};
  alignas(64) std::atomic<std::uint32_t> played_count_{0};
  alignas(64) std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;  // written by the player before it counts the block played
  std::atomic<bool> failed_{false};
  int mixer_count_;
  std::vector<std::thread> threads_;
};

}  // namespace pc::gf1
