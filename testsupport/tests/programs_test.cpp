// The program runner the end-to-end tests of every folder stand on: what it passes, where and how.
#include "testsupport/programs.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/files.h"

namespace velt::testing {
namespace {

TEST(RunProgram, GivesTheExitStatusAndBothStreamsWithStdinClosed) {
  // cat would wait on a terminal; with stdin from /dev/null it ends at once and prints nothing,
  // and stderr lands after stdout in the same output.
  const ProgramOutcome run = RunProgram("sh", "-c 'echo out; echo err >&2; cat; exit 3'");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "out\nerr\n") << "cat reads nothing: no terminal can answer";
  EXPECT_TRUE(Has(run, "err"));
}

TEST(RunProgram, FolderEnvironmentAndPrefixCombine) {
  ScratchDir dir;
  const RunOptions options{
      .folder = dir.path(), .environment = "FIRST=1 SECOND=two", .prefix = "timeout 20 "};
  const ProgramOutcome run = RunProgram("sh", "-c 'pwd; echo $FIRST $SECOND'", options);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, dir.path() + "\n1 two\n");
  // A prefix ending in "; " runs shell setup before the program, here a file-size limit that the
  // program then reports.
  const ProgramOutcome limited = RunProgram("sh", "-c 'ulimit -f'", {.prefix = "ulimit -f 100; "});
  EXPECT_EQ(limited.out, "100\n");
  // cd into a missing folder fails and the "|| exit 127" ends the shell before the program starts.
  EXPECT_NE(RunProgram("true", "", {.folder = dir.File("missing")}).status, 0) << "never in the wrong folder";
}

TEST(Quoted, KeepsAnyTextOneWord) {
  // An embedded quote, a lone quote, shell metacharacters and the empty string must each reach
  // printf as exactly one argument.
  for (const std::string text : {"plain", "two words", "it's", "'", "$HOME `x` \"q\" \\ *", ""}) {
    const ProgramOutcome run = RunProgram("printf", "'%s|' " + Quoted(text));
    EXPECT_EQ(run.out, text + "|") << text;
  }
}

}  // namespace
}  // namespace velt::testing
