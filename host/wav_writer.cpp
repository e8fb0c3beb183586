#include "host/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr int channels = 2;
constexpr int bytes_per_frame = channels * 2;
constexpr std::size_t header_bytes = 44;
// Large enough that the system calls cost nothing next to the bytes, small enough to
// stay in the cache: the one block of room is filled and written again and again.
constexpr std::size_t block_bytes = 256 * 1024;
// Frames at least this large are written straight from where they are.
constexpr std::size_t large_write_bytes = 64 * 1024;

void put_u16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  put_u16(at, v & 0xFFFF);
  put_u16(at + 2, v >> 16);
}

// The RIFF header of a PCM WAV file: "RIFF", the size of what follows, "WAVE"; the
// "fmt " chunk (16 bytes: format 1 = PCM, channels, frame rate, byte rate, bytes per
// frame, bits per sample); the "data" chunk's name and size. Sizes past what 32 bits
// hold are left at their largest, as readers of long recordings expect.
std::array<std::uint8_t, header_bytes> wav_header(std::int64_t data_bytes) {
  const auto data = static_cast<std::uint32_t>(std::min<std::int64_t>(data_bytes, 0xFFFFFFFFLL - 36));
  std::array<std::uint8_t, header_bytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  put_u32(h.data() + 4, data + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);
  put_u16(h.data() + 22, channels);
  put_u32(h.data() + 24, WavWriter::rate_hz);
  put_u32(h.data() + 28, WavWriter::rate_hz * bytes_per_frame);
  put_u16(h.data() + 32, bytes_per_frame);
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, data);
  return h;
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, std::string& error) {
  // No O_TRUNC: see the header. The length is cut at the end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return create_on(fd, error);
}

std::unique_ptr<WavWriter> WavWriter::create_on(int fd, std::string& error) {
  if (fd < 0) {
    error = "no file to write to";
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<WavWriter> w(new WavWriter(fd, S_ISREG(st.st_mode)));
  // Room for the fullest it gets: just short of a block, and then a piece too small to
  // be written straight.
  w->block_.reserve(block_bytes + large_write_bytes);
  // A header that a reader of an unfinished file takes as "as long as it is"; the real
  // sizes replace it at the end.
  const auto h = wav_header(0xFFFFFFFFLL);
  w->block_.insert(w->block_.end(), h.begin(), h.end());
  return w;
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void WavWriter::fail(const std::string& why) {
  if (failed_) return;
  failure_ = why;
  failed_ = true;
}

bool WavWriter::write_all(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t n = seekable_ ? ::pwrite(fd_, bytes, size, offset) : ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? std::strerror(errno) : "nothing could be written");
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool WavWriter::flush() {
  if (failed_ || block_.empty()) return !failed_;
  const bool ok = write_all(block_.data(), block_.size(), file_offset_);
  file_offset_ += static_cast<std::int64_t>(block_.size());
  block_.clear();
  return ok;
}

void WavWriter::write(std::span<const std::int16_t> interleaved) {
  const std::size_t frames = interleaved.size() / channels;
  if (frames == 0 || failed_ || fd_ < 0) return;
  const std::size_t bytes = frames * bytes_per_frame;
  frames_written_ += static_cast<std::int64_t>(frames);
  if constexpr (std::endian::native == std::endian::little) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(interleaved.data());
    if (bytes >= large_write_bytes) {
      // Large enough to go to the file as it is, without a copy into the block.
      if (!flush()) return;
      write_all(raw, bytes, file_offset_);
      file_offset_ += static_cast<std::int64_t>(bytes);
      return;
    }
    block_.insert(block_.end(), raw, raw + bytes);
  } else {
    const std::size_t at = block_.size();
    block_.resize(at + bytes);
    for (std::size_t i = 0; i < frames * channels; ++i)
      put_u16(block_.data() + at + i * 2, static_cast<std::uint16_t>(interleaved[i]));
  }
  if (block_.size() >= block_bytes) flush();
}

void WavWriter::audio(pc::TimePs, std::span<const std::int16_t> interleaved, double input_rate_hz) {
  if (failed_ || fd_ < 0) return;
  if (input_rate_hz == rate_hz) {
    // The card's own rate is the file's: what a stretch at another rate still held,
    // then the frames as they are.
    if (rate_hz_ != input_rate_hz) {
      converted_.clear();
      converter_.finish(converted_);
      write(converted_);
    }
    write(interleaved);
  } else {
    converted_.clear();
    converter_.convert(interleaved, input_rate_hz, converted_);
    write(converted_);
  }
  rate_hz_ = input_rate_hz;
}

bool WavWriter::finish(pc::TimePs end_ps, std::string& error) {
  if (fd_ < 0) {
    error = "already finished";
    return false;
  }
  converted_.clear();
  converter_.finish(converted_);
  write(converted_);
  const auto expected = static_cast<std::int64_t>(static_cast<pc::Int128>(end_ps) * rate_hz / pc::ps_per_second);
  if (frames_written_ < expected) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(4096 * channels), 0);
    while (!failed_ && frames_written_ < expected) {
      const auto n = std::min<std::int64_t>(expected - frames_written_, 4096);
      write(std::span(silence).first(static_cast<std::size_t>(n * channels)));
    }
  }
  flush();
  if (!failed_ && seekable_) {
    const std::int64_t data_bytes = frames_written_ * bytes_per_frame;
    // What an earlier, longer file left beyond the new end goes.
    if (::ftruncate(fd_, static_cast<off_t>(header_bytes) + data_bytes) != 0) fail(std::strerror(errno));
    const auto h = wav_header(data_bytes);
    if (!failed_) write_all(h.data(), h.size(), 0);
  }
  if (::close(fd_) != 0) fail(std::strerror(errno));
  fd_ = -1;
  if (failed_) error = failure_;
  return !failed_;
}

}  // namespace host
