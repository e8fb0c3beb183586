// `--wav FILE`: the card's output as a listener hears it, 44100 Hz stereo 16-bit. At
// 14 active voices the card itself runs at 44100 Hz and its frames go to the file
// untouched; at any other voice count they are converted (CardRateConverter).
//
// The file's own costs are kept to what its bytes need and off the machine's thread:
// the card's frames are handed in large chunks to a thread of the writer's own, which
// converts them and writes large blocks; an existing file is overwritten in place and
// cut to its new length at the end, instead of being emptied first (freeing a long
// file's blocks and then allocating them again costs more than writing it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/card_rate_converter.h"
#include "pc/audio_sink.h"

namespace host {

class WavWriter final : public pc::AudioSink {
 public:
  static constexpr int rate_hz = CardRateConverter::rate_hz;

  // The file is created (or opened for overwriting) at once; null and `error` set when
  // it cannot be.
  static std::unique_ptr<WavWriter> create(const std::string& path, std::string& error);
  // The same on a descriptor open for writing, which the writer then owns (and closes,
  // on failure too). A regular file's header is completed and its length cut at the end.
  static std::unique_ptr<WavWriter> create_on(int fd, std::string& error);
  ~WavWriter() override;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void audio(pc::TimePs at_ps, std::span<const std::int16_t> interleaved, double rate_hz) override;

  // Ends the file at `end_ps` of virtual time (silence up to it if the card gave less,
  // as a machine without a card does) and closes it. False, with `error`, when any
  // write failed.
  bool finish(pc::TimePs end_ps, std::string& error);

  std::int64_t frames_written() const { return frames_written_; }
  // A write failed (seen from the machine's thread as soon as the writer's thread has
  // met it); finish() then fails with failure().
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  const std::string& failure() const { return failure_; }

 private:
  // Frames at one card rate, in the order the card made them, in room of a fixed size
  // that goes back and forth between the two threads: a run touches the memory of a
  // few chunks, not of every frame it hands over.
  struct Chunk {
    std::unique_ptr<std::int16_t[]> samples;  // chunk_samples of room, or none yet
    std::size_t size = 0;
    double rate_hz = 0;
  };

  WavWriter(int fd, bool seekable) : fd_(fd), seekable_(seekable) {}
  void hand_over();
  void run_writer();
  void stop_writer();
  void write_chunk(const Chunk& chunk);
  void write(std::span<const std::int16_t> interleaved);
  bool flush();
  bool write_all(const std::uint8_t* bytes, std::size_t size, std::int64_t offset);
  void fail(const std::string& why);

  int fd_ = -1;
  bool seekable_ = false;  // a regular file: the header is completed, the length cut

  // The caller's side (whichever thread calls audio(), one at a time): the chunk being
  // filled.
  Chunk filling_;

  // Between the two threads. The writer is woken only when a whole chunk waits (or at
  // the end), and the caller only when it waits for room.
  std::mutex mutex_;
  std::condition_variable work_;  // a chunk waits, or closing_
  std::condition_variable room_;  // the queue is below its bound again
  std::deque<Chunk> queue_;
  std::vector<Chunk> spare_;  // written chunks, their room kept
  bool closing_ = false;
  std::thread writer_;
  std::atomic<bool> failed_{false};

  // The writer thread's side (the machine's again once the thread has ended).
  CardRateConverter converter_;
  std::vector<std::int16_t> converted_;
  std::vector<std::uint8_t> block_;  // bytes not yet written
  std::int64_t frames_written_ = 0;
  std::int64_t file_offset_ = 0;  // where block_ goes
  std::string failure_;
};

}  // namespace host
