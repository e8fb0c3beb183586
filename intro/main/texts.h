// The intro's two texts, in code page 437, each ended by "$" for DOS function 09h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro {

namespace detail {
template <std::size_t N>
constexpr std::array<std::uint8_t, N - 1> bytes_of(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}
}  // namespace detail

inline constexpr auto NoCardNotice = detail::bytes_of("Ooops... no GUS.\r\n$");

// Line 6 is " << Molk.2o >> " in code page 437: 0xAE, 0xFA 0xFD, 0xAF.
inline constexpr auto ClosingText = detail::bytes_of(
    "All code, graphics and music by Pelunor\r\n"
    "\r\n"
    "Greetings go out to the following groups :\r\n"
    "  kobalt,brumm,zwiebel,quarz,lila dampf,tapir,moos,krake,wurmloch,pixelschaf\r\n"
    "\r\n"
    " \xAE Molk\xFA\xFDo \xAF \r\n"
    "$");

static_assert(NoCardNotice.size() == 19);

}  // namespace intro
