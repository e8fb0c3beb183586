// The song builder: reads the score, synthesises the instruments and writes the module.
//
//   song_builder SCORE OUT.S3M
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/s3m_writer/s3m_writer.h"
#include "tools/command_line/arguments.h"
#include "tools/song_builder/score.h"

int main(int argc, char** argv) {
  constexpr const char* usage = "usage: song_builder SCORE OUT.S3M\n";
  if (const auto end = command_line::refuse_options(argc, argv, "song_builder", usage)) return *end;
  if (argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw song::ScoreError(std::string(argv[1]) + ": cannot open the score");
    std::ostringstream text;
    text << in.rdbuf();
    const auto bytes = s3m_writer::write_module(song::build_module(text.str(), argv[1]));
    // Through a temporary name, so a failed run never leaves half a module behind.
    const std::filesystem::path out = argv[2];
    const std::filesystem::path temporary = out.string() + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file.flush()) throw song::ScoreError(temporary.string() + ": cannot write the module");
    }
    std::filesystem::rename(temporary, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "song_builder: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
