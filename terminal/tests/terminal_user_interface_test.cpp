/*
 * Checks that Warning adds its prefix only once, and that results, diagnostics and quiet mode each
 * go where they should.
 */
#include "terminal/terminal_user_interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velt {
namespace {

// Rewinding is enough without a flush, because every TerminalUserInterface method flushes the
// stream it wrote to.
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

TEST(TerminalUserInterface, ResultsGoToTheirStreamAndDiagnosticsToTheOther) {
  std::FILE* diagnostics = std::tmpfile();
  std::FILE* results = std::tmpfile();
  std::FILE* in = std::tmpfile();
  ASSERT_TRUE(diagnostics && results && in);
  TerminalUserInterface ui(diagnostics, in, results);
  // Forces the non-interactive path, so Ask reads nothing from in, prints the question on
  // diagnostics, and returns safeChoice 1.
  ui.SetInteractive(false);
  ui.Information("Wrote p.toc.");
  ui.Error("Couldn't open a file x.wav.");
  ui.Warning("The range was shortened.");
  Question q;
  q.key = "test";
  q.text = "Replace it?";
  q.buttons = {"&Yes", "&No"};
  q.safeChoice = 1;
  EXPECT_EQ(ui.Ask(q), 1);
  EXPECT_EQ(Printed(results), "Wrote p.toc.\n");
  const std::string said = Printed(diagnostics);
  EXPECT_NE(said.find("Couldn't open a file x.wav.\nWarning: The range was shortened.\nReplace it?\n"),
            std::string::npos)
      << said;
  // Information must not leak into the diagnostics stream.
  EXPECT_EQ(said.find("Wrote"), std::string::npos);
  // Quiet drops the information, never an error.
  ui.SetQuiet(true);
  // Quiet drops the information, while the error after it is still written.
  ui.Information("Set 0x02.");
  ui.Error("Disk full.");
  EXPECT_EQ(Printed(results), "Wrote p.toc.\n");
  EXPECT_NE(Printed(diagnostics).find("Disk full."), std::string::npos);
  for (std::FILE* f : {diagnostics, results, in})
    std::fclose(f);
}

}  // namespace
}  // namespace velt
