// ULTRASND, reset and silence.
#include <algorithm>
#include <cstring>

#include "intro/gus/card.h"
#include "intro/program.h"
#include "intro/runstate/shared_access.h"

namespace intro {

namespace {
constexpr std::uint16_t psp_environment_offset = 0x2C;
constexpr char variable_prefix[] = "ULTRASND=";
constexpr std::size_t prefix_length = sizeof(variable_prefix) - 1;
}  // namespace

bool read_card_config(Program& p) {
  const std::uint16_t psp = p.machine.dos_get_psp();
  const auto psp_bytes = p.machine.memory(psp, 256);
  const auto env_segment =
      static_cast<std::uint16_t>(psp_bytes[psp_environment_offset] | (psp_bytes[psp_environment_offset + 1] << 8));
  // The block runs to the end of conventional memory at most; DOS keeps it under 32 KB.
  const std::span<const std::uint8_t> env = p.machine.memory(env_segment, 0x10000);

  std::size_t at = 0;
  while (at < env.size() && env[at] != 0) {
    const std::size_t end = static_cast<std::size_t>(std::find(env.begin() + static_cast<std::ptrdiff_t>(at), env.end(), 0) - env.begin());
    // The first nine bytes of the string, byte for byte; a shorter string ends in its
    // NUL, which never matches.
    if (end - at >= prefix_length && std::memcmp(env.data() + at, variable_prefix, prefix_length) == 0) {
      const std::size_t second = at + prefix_length + 1;
      p.card.card_base_port = card_port_from_ultrasnd(second < env.size() ? env[second] : 0);
      return true;
    }
    at = end + 1;
  }
  return false;
}

void card_reset(Program& p) {
  card_write8(p, reg_reset, 0x00);  // held in reset
  card_delay(p);
  card_write8(p, reg_reset, 0x01);  // running, output and interrupts off
  card_write8(p, reg_dma_control, 0x00);
  card_write8(p, reg_timer_control, 0x00);
  card_out8(p, port_timer_index, 0x04);
  card_out8(p, port_timer_data, 0x00);
  card_write8(p, reg_sampling_control, 0x00);
  card_write8(p, reg_active_voices, 0xC0);
  for (int v = 31; v >= 0; --v) {
    card_select_voice(p, static_cast<std::uint8_t>(v));
    card_write8(p, reg_voice_control, 0x03);  // stopped
    card_write8(p, reg_ramp_control, 0x03);   // ramp stopped
  }
  card_write8(p, reg_reset, 0x07);  // running, output and interrupts on
  for (std::uint8_t v = 0; v < 32; ++v) {
    card_select_voice(p, v);
    card_write8(p, reg_ramp_rate, 0x3F);
    card_write16(p, reg_current_volume, 0x0000);
  }
}

void card_silence(Program& p) {
  if (read_sound_state(p) == sound_state_no_card) return;
  card_write8(p, reg_reset, 0x00);
  card_delay(p);
  card_write8(p, reg_reset, 0x07);
}

}  // namespace intro
