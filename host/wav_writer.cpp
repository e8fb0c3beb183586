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
// stay in the cache.
constexpr std::size_t block_bytes = 1 << 20;
// The card's frames go to the writer thread this many samples at a time (about 1.5 s
// at 44100 Hz): each hand-over wakes the thread, and the last chunk is written while the
// machine waits at the end, so neither much smaller nor much larger. At most this many
// chunks wait (the caller waits beyond that: memory stays bounded).
constexpr std::size_t chunk_samples = 1 << 17;
constexpr std::size_t max_queued_chunks = 8;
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
  w->block_.reserve(block_bytes + header_bytes);
  // A header that a reader of an unfinished file takes as "as long as it is"; the real
  // sizes replace it at the end.
  const auto h = wav_header(0xFFFFFFFFLL);
  w->block_.insert(w->block_.end(), h.begin(), h.end());
  return w;
}

WavWriter::~WavWriter() {
  stop_writer();
  if (fd_ >= 0) ::close(fd_);
}

// Only one thread at a time writes the file (the writer, or the machine's once the
// writer has ended), so the reason needs no lock; the flag tells the machine's side to
// stop handing over work.
void WavWriter::fail(const std::string& why) {
  if (failed_.load(std::memory_order_relaxed)) return;
  failure_ = why;
  failed_.store(true, std::memory_order_release);
}

// Hands the filled chunk to the writer thread, and takes written room back for the next.
void WavWriter::hand_over() {
  if (filling_.size == 0) return;
  Chunk next;
  {
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) writer_ = std::thread([this] { run_writer(); });
    room_.wait(lock, [this] { return queue_.size() < max_queued_chunks; });
    queue_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  work_.notify_one();
  next.rate_hz = filling_.rate_hz;  // the frames that follow are still at it
  next.size = 0;
  filling_ = std::move(next);
}

void WavWriter::run_writer() {
  Chunk written;
  for (;;) {
    Chunk chunk;
    bool queue_was_full = false;
    {
      std::unique_lock lock(mutex_);
      if (written.samples) spare_.push_back(std::move(written));
      work_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      queue_was_full = queue_.size() == max_queued_chunks;
      chunk = std::move(queue_.front());
      queue_.pop_front();
    }
    if (queue_was_full) room_.notify_one();
    if (!failed_.load(std::memory_order_relaxed)) write_chunk(chunk);
    written = std::move(chunk);
  }
}

void WavWriter::write_chunk(const Chunk& chunk) {
  const std::span<const std::int16_t> frames(chunk.samples.get(), chunk.size);
  converted_.clear();
  if (chunk.rate_hz == rate_hz) {
    // The card's own rate is the file's: what a stretch before still held, then the
    // frames as they are.
    converter_.finish(converted_);
    write(converted_);
    write(frames);
  } else {
    converter_.convert(frames, chunk.rate_hz, converted_);
    write(converted_);
  }
}

// Hands over what is left and waits until the writer thread has written it all.
void WavWriter::stop_writer() {
  hand_over();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_.notify_one();
  if (writer_.joinable()) writer_.join();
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
  if (frames == 0 || failed_.load(std::memory_order_relaxed) || fd_ < 0) return;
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
  if (failed_.load(std::memory_order_acquire) || fd_ < 0) return;
  if (input_rate_hz != filling_.rate_hz) hand_over();
  filling_.rate_hz = input_rate_hz;
  // A chunk's room holds whole frames, so a full chunk ends on a frame too.
  static_assert(chunk_samples % channels == 0);
  while (!interleaved.empty()) {
    if (!filling_.samples) filling_.samples = std::make_unique_for_overwrite<std::int16_t[]>(chunk_samples);
    const std::size_t n = std::min(interleaved.size(), chunk_samples - filling_.size);
    std::copy_n(interleaved.data(), n, filling_.samples.get() + filling_.size);
    filling_.size += n;
    interleaved = interleaved.subspan(n);
    if (filling_.size == chunk_samples) hand_over();
  }
}

bool WavWriter::finish(pc::TimePs end_ps, std::string& error) {
  if (fd_ < 0) {
    error = "already finished";
    return false;
  }
  stop_writer();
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
