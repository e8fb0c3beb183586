// `--wav FILE`: the card's output as a listener hears it, 44100 Hz stereo 16-bit. At
// 14 active voices the card itself runs at 44100 Hz and its frames go to the file
// untouched; at any other voice count they are converted (CardRateConverter).
//
// The file's own costs are kept to what its bytes need: the card's frames are converted
// as they come, on the caller's thread, into one block of room that is reused and goes
// to the file in large writes. A thread of its own bought no processor time: on one
// core its wake-ups, its arena and the chunks handed to it cost more than it overlapped.
// A file opened by name that already exists is overwritten in place and cut to its new
// length at the end, instead of being emptied first (freeing a long file's blocks and
// then allocating them again costs more than writing it). `--wav` hands it a new
// temporary file instead, renamed onto the target only when the run has succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  // A write failed; finish() then fails with failure().
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }

 private:
  WavWriter(int fd, bool seekable) : fd_(fd), seekable_(seekable) {}
  void write(std::span<const std::int16_t> interleaved);
  bool flush();
  bool write_all(const std::uint8_t* bytes, std::size_t size, std::int64_t offset);
  void fail(const std::string& why);

  int fd_ = -1;
  bool seekable_ = false;  // a regular file: the header is completed, the length cut

  bool failed_ = false;
  double rate_hz_ = 0;  // the card's rate of the frames last given
  CardRateConverter converter_;
  std::vector<std::int16_t> converted_;
  std::vector<std::uint8_t> block_;  // bytes not yet written
  std::int64_t frames_written_ = 0;
  std::int64_t file_offset_ = 0;  // where block_ goes
  std::string failure_;
};

}  // namespace host
