// The build tools take words and file names only: --help prints the usage and writes
// nothing, and an option a tool does not know is refused, never taken for a file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/executable.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolArguments, HelpPrintsTheUsageAndAnUnknownOptionIsRefused) {
  std::vector<std::string> tools = {MOLK_ASSET_CONVERTER, MOLK_CONTACT_SHEET};
  // The benchmark's module writer, when benchmarks are built: it once wrote a module
  // named --help.
  if (fs::exists(testing_support::executable_path("dense_module")))
    tools.push_back(testing_support::executable_path("dense_module").string());
  for (const std::string& tool : tools) {
    SCOPED_TRACE(tool);
    const auto help = testing_support::run_executable(tool, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.standard_output.starts_with("usage: ")) << help.standard_output;
    EXPECT_EQ(help.standard_error, "");
    EXPECT_FALSE(fs::exists("--help"));

    const auto unknown = testing_support::run_executable(tool, {"--frobnicate", "x", "y", "z", "w", "v"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_TRUE(unknown.standard_error.find("unknown option --frobnicate\nusage: ") != std::string::npos)
        << unknown.standard_error;
    EXPECT_FALSE(fs::exists("--frobnicate"));
  }
}

}  // namespace
