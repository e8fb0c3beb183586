// The bus trace's own buffering: lines reach the sink whole and in order, whatever their
// length against the buffer's, and nothing is held back after a flush.
#include <gtest/gtest.h>

#include <string>

#include "pc/trace.h"

namespace {

// Given service calls whose quoted names are empty, short, or longer than the trace's
// buffer (a program chooses its names), between port writes, then each line is the
// format's, whole, in order.
TEST(TraceBuffer, LinesOfAnyLengthReachTheSinkWholeAndInOrder) {
  for (std::size_t name_bytes : {std::size_t{0}, std::size_t{10}, std::size_t{65'000}, std::size_t{300'000}}) {
    pc::StringSink sink;
    std::string expected;
    {
      pc::Trace trace(sink, false);
      for (int i = 0; i < 3000; ++i) {
        trace.out8(static_cast<pc::TimePs>(i) * pc::ps_per_us, 0x3C8, static_cast<std::uint8_t>(i));
        expected += std::to_string(i) + " out8 03c8 " + "0123456789abcdef"[(i >> 4) & 0xF] +
                    "0123456789abcdef"[i & 0xF] + "\n";
        if (i % 1000 == 999) {
          const std::string name(name_bytes, static_cast<char>('A' + i % 26));
          trace.service(static_cast<pc::TimePs>(i) * pc::ps_per_us, 0x21, {0x3D00, 0, 0, 0x1234}, name);
          expected += std::to_string(i) + " int 21 3d00 0000 0000 1234" + (name.empty() ? "" : " \"" + name + "\"") + "\n";
        }
      }
      trace.exit(3000 * pc::ps_per_us, -1);
      expected += "3000 exit -1\n";
      trace.flush();
      EXPECT_EQ(sink.text.size(), expected.size()) << name_bytes;
      EXPECT_TRUE(sink.text == expected) << name_bytes;
    }
    EXPECT_TRUE(sink.text == expected) << "nothing more at the end, " << name_bytes;
  }
}

}  // namespace
