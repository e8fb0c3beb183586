// Effect translation: every command and info form becomes the one internal code and
// parameter the player dispatches on.
#include <gtest/gtest.h>

#include "intro/s3m/song.h"
#include "tools/s3m_writer/s3m_writer.h"

namespace {

using s3m_writer::command;

struct Translation {
  char letter;
  std::uint8_t info;
  std::uint8_t code;
  std::uint8_t parameter;
};

TEST(S3mEffectTranslation, EveryCommandAndInfoForm) {
  const Translation cases[] = {
      {'A', 0x06, 0x20, 0x06}, {'B', 0x03, 0x3A, 0x03}, {'C', 0x32, 0x38, 0x32},  // C undecoded
      // D: normal up/down, fine by both nibbles with direction from the top bit
      {'D', 0x0F, 0x11, 0xF1}, {'D', 0x40, 0x11, 0x04}, {'D', 0xF0, 0x11, 0x0F}, {'D', 0xF3, 0x12, 0xFD},
      {'D', 0x3F, 0x12, 0x03}, {'D', 0x83, 0x12, 0xFD}, {'D', 0x12, 0x12, 0x01}, {'D', 0x00, 0x11, 0x00},
      // E (down, positive) and F (up, negative): normal, fine, extra fine
      {'E', 0x05, 0x51, 0x05}, {'F', 0x05, 0x51, 0xFB}, {'E', 0xF3, 0x52, 0x03}, {'F', 0xF3, 0x52, 0xFD},
      {'E', 0xE2, 0x53, 0x02}, {'F', 0xE2, 0x53, 0xFE}, {'E', 0x20, 0x52, 0x00}, {'F', 0xDF, 0x52, 0xF1},
      {'E', 0x00, 0x51, 0x00}, {'F', 0x00, 0x51, 0x00}, {'F', 0x0F, 0x51, 0xF1},
      {'G', 0x20, 0x54, 0x20}, {'H', 0x46, 0x56, 0x46}, {'I', 0x31, 0x16, 0x31}, {'J', 0x37, 0x5F, 0x37},
      // K and L: their volume slide amount
      {'K', 0x0F, 0x55, 0xF1}, {'K', 0x30, 0x55, 0x03}, {'L', 0x04, 0x55, 0xFC}, {'L', 0x21, 0x55, 0x02},
      {'K', 0x00, 0x55, 0x00}, {'L', 0x00, 0x55, 0x00},
      {'O', 0x80, 0x4A, 0x80}, {'Q', 0x13, 0x4F, 0x13}, {'R', 0x44, 0x5E, 0x44},
      // S by its high nibble, the parameter its low nibble
      {'S', 0x1F, 0x5C, 0x0F}, {'S', 0x32, 0x5D, 0x02}, {'S', 0x41, 0x1C, 0x01}, {'S', 0x8C, 0x1F, 0x0C},
      {'S', 0xB2, 0x3F, 0x02}, {'S', 0xC3, 0x48, 0x03}, {'S', 0xD4, 0x49, 0x04}, {'S', 0xE5, 0x39, 0x05},
      {'T', 0x7D, 0x2F, 0x7D}, {'U', 0x22, 0x57, 0x22}, {'V', 0x30, 0x10, 0x30},
  };
  for (const Translation& c : cases) {
    // Given a command letter and an info byte, when translated, then one code and parameter
    const auto word = intro::translate_effect(command(c.letter), c.info);
    ASSERT_TRUE(word.has_value()) << c.letter << std::hex << int{c.info};
    EXPECT_EQ(*word & 0xFF, c.code) << c.letter << " " << std::hex << int{c.info};
    EXPECT_EQ(*word >> 8, c.parameter) << c.letter << " " << std::hex << int{c.info};
  }
}

TEST(S3mEffectTranslation, CommandsAndSubCommandsWithoutAnEffect) {
  // Command 0, M, N, P and W onwards, whatever the info
  for (const int cmd : {0, 13, 14, 16, 23, 24, 25, 26, 27, 0x7F, 0xFF}) {
    for (int info = 0; info < 256; ++info) {
      EXPECT_FALSE(intro::translate_effect(static_cast<std::uint8_t>(cmd), static_cast<std::uint8_t>(info)))
          << cmd << " " << info;
    }
  }
  // S with the sub-commands the player has no use for
  for (const int x : {0x0, 0x2, 0x5, 0x6, 0x7, 0x9, 0xA, 0xF}) {
    for (int y = 0; y < 16; ++y) {
      EXPECT_FALSE(intro::translate_effect(command('S'), static_cast<std::uint8_t>(x << 4 | y))) << x << " " << y;
    }
  }
}

TEST(S3mEffectTranslation, EveryTranslatedCodeLiesInTheInternalRange) {
  for (int cmd = 0; cmd < 256; ++cmd) {
    for (int info = 0; info < 256; ++info) {
      const auto word = intro::translate_effect(static_cast<std::uint8_t>(cmd), static_cast<std::uint8_t>(info));
      if (!word) continue;
      EXPECT_GE(*word & 0xFF, 0x10) << cmd << " " << info;
      EXPECT_LE(*word & 0xFF, 0x5F) << cmd << " " << info;
    }
  }
}

}  // namespace
