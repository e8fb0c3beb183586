// The realtime path's threads meeting the guest thread, without a window or an audio
// device: keys and stop requests posted from another thread while a program runs in
// realtime mode, and the audio ring filled by the guest while another thread drains it.
// They check what arrives; under ThreadSanitizer (`cmake --preset tsan`) they are also
// the race check of these hand-overs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "host/audio_output.h"
#include "tests/support/paced_machine.h"

namespace {

using namespace std::chrono_literals;

constexpr pc::TimePs ps_per_second = 1'000'000'000'000;

pc::MachineConfig realtime_config() {
  pc::MachineConfig c;
  c.stop_at_ps = 20 * ps_per_second;  // a lost key or stop would otherwise hang the test
  c.gus_port.reset();
  return c;
}

// Given a program polling the keyboard port in realtime mode, when another thread posts
// scan codes, each once the program has taken the one before (as a typist's keys come),
// then every one reaches the port, in order.
TEST(RealtimePathThreads, KeysPostedFromAnotherThreadReachThePortInOrder) {
  testing_support::PacedMachine machine(realtime_config());
  constexpr std::uint8_t last = 40;
  std::vector<std::uint8_t> seen;
  std::atomic<std::size_t> seen_count{0};
  std::thread host([&] {
    for (std::uint8_t k = 1; k <= last; ++k) {
      machine.mailbox.post_key(k);
      const auto give_up = std::chrono::steady_clock::now() + 5s;
      while (seen_count.load(std::memory_order_acquire) < k && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(100us);
    }
  });
  const pc::RunResult r = machine.run([&](pc::Cpu& cpu) {
    while (seen.size() < last) {
      const std::uint8_t code = cpu.in8(0x60);
      if (code == 0 || (!seen.empty() && seen.back() == code)) continue;
      seen.push_back(code);
      seen_count.store(seen.size(), std::memory_order_release);
    }
  });
  host.join();
  EXPECT_EQ(r.reason, pc::StopReason::returned);
  ASSERT_EQ(seen.size(), last);
  for (std::uint8_t k = 1; k <= last; ++k) EXPECT_EQ(seen[k - 1u], k);
}

// Given a program that never ends, when the host asks for a stop from another thread
// (as the window and the Ctrl-C handler do), then the run ends at the next safe point,
// whether the program is polling (and so sleeping) or busy.
TEST(RealtimePathThreads, StopFromAnotherThreadEndsAPollingOrBusyProgram) {
  struct Case {
    const char* what;
    pc::Program program;
  };
  const Case cases[] = {
      {"polling the status port", [](pc::Cpu& cpu) {
         for (;;) cpu.in8(0x3DA);
       }},
      {"writing ports", [](pc::Cpu& cpu) {
         for (std::uint8_t v = 0;; ++v) cpu.out8(0x3C8, v);
       }},
  };
  for (const Case& c : cases) {
    testing_support::PacedMachine machine(realtime_config());
    std::thread host([&] {
      std::this_thread::sleep_for(30ms);
      machine.mailbox.request_stop();
    });
    const pc::RunResult r = machine.run(c.program);
    host.join();
    EXPECT_EQ(r.reason, pc::StopReason::host_request) << c.what;
    EXPECT_LT(r.ended_at_ps, 10 * ps_per_second) << c.what;
  }
}

// Given the guest pushing a steady level through the resampler and ring while a second
// thread plays the callback's part, then every frame taken out is a whole frame of that
// level or silence (an underrun), never a torn or stale one.
TEST(RealtimePathThreads, AudioRingHandsWholeFramesAcrossThreads) {
  std::ostringstream errors;
  host::AudioOutput out({host::AudioOutput::Device::none, 44100, 256}, errors, "intro");
  constexpr std::int16_t left = 9000;
  constexpr std::int16_t right = -7000;
  std::atomic<bool> done{false};
  std::uint64_t frames_taken = 0;
  std::uint64_t bad_frames = 0;
  std::thread callback([&] {
    std::vector<std::int16_t> buffer(2 * 256);
    std::uint64_t seen = 0;
    while (!done.load(std::memory_order_acquire)) {
      out.fill(buffer);
      for (std::size_t i = 0; i < buffer.size(); i += 2) {
        if (buffer[i] == 0 && buffer[i + 1] == 0) continue;
        // The first frames carry the resampler's start-up ripple.
        if (++seen > 2000 && (std::abs(buffer[i] - left) > 300 || std::abs(buffer[i + 1] - right) > 300)) ++bad_frames;
      }
      std::this_thread::yield();
    }
    frames_taken = seen;
  });
  std::vector<std::int16_t> block(2 * 441);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    block[i] = left;
    block[i + 1] = right;
  }
  // Each block goes in only once the ring has room for it, and the end waits until the
  // callback has taken everything: what arrives is then the same however the two
  // threads are scheduled, on an idle machine or on two busy cores.
  constexpr int blocks = 400;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  for (int k = 0; k < blocks; ++k) {
    while (out.buffered_frames() + block.size() / 2 + 16 > out.ring_limit_frames() &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(100us);
    out.audio(0, block, 44100.0);
  }
  while (out.buffered_frames() > 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  done.store(true, std::memory_order_release);
  callback.join();
  EXPECT_EQ(out.dropped_frames(), 0u);
  // Every frame put in came out (the resampler's start and end aside).
  EXPECT_GT(frames_taken, static_cast<std::uint64_t>(blocks) * 441 - 2000);
  EXPECT_EQ(bad_frames, 0u);
  EXPECT_EQ(errors.str(), "");
}

}  // namespace
