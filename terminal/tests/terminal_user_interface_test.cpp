#include "terminal/terminal_user_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velt {
namespace {

std::string Printed(std::FILE* file) {
  std::rewind(file);
  std::string out;
  for (int c; (c = std::fgetc(file)) != EOF;)
    out.push_back(static_cast<char>(c));
  return out;
}

TEST(TerminalUserInterface, AWarningIsCalledSoOnce) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TerminalUserInterface ui(out, stdin);
  ui.Warning("Warning! Total disc time exceeds 74 minutes.");
  ui.Warning("The range was shortened.");
  EXPECT_EQ(Printed(out),
            "Warning! Total disc time exceeds 74 minutes.\n"
            "Warning: The range was shortened.\n");
  std::fclose(out);
}

}  // namespace
}  // namespace velt
