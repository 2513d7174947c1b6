/*
 * Checks UnknownCommand's messages for mistyped commands and subcommands on a small CLI11 app.
 */
#include "terminal/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace velt {
namespace {

std::string Unknown(const CLI::App& app, std::vector<const char*> words) {
  // UnknownCommand takes argc and argv as main receives them, so the program name is put first.
  words.insert(words.begin(), "velt");
  return UnknownCommand(app, static_cast<int>(words.size()), words.data());
}

TEST(CommandLine, AMistypedCommandIsAnsweredWithTheClosestOne) {
  CLI::App app{"test", "velt"};
  bool quiet = false;
  std::string det;
  app.add_flag("-q", quiet);
  CLI::App* declick = app.add_subcommand("declick");
  declick->add_option("--det", det);
  CLI::App* filter = app.add_subcommand("filter");
  filter->add_subcommand("lowpass");
  filter->add_subcommand("highpass");

  EXPECT_EQ(Unknown(app, {"declik", "a.wav"}), "'declik' is not a 'velt' command; did you mean 'declick'?");
  // The flag "-q" takes no value, so "filter" is still a command word and "lowpas" is checked
  // under it.
  EXPECT_EQ(Unknown(app, {"-q", "filter", "lowpas"}),
            "'lowpas' is not a 'velt filter' command; did you mean 'lowpass'?")
      << "a flag takes no value, so the next word is still a command";
  // With no close match, the message points to --help instead of suggesting a command.
  EXPECT_EQ(Unknown(app, {"zzzzzzzz"}), "'zzzzzzzz' is not a 'velt' command; 'velt --help' lists them.");
  EXPECT_EQ(Unknown(app, {"declick", "--det", "x.det", "a.wav"}), "") << "a command's words are its own";
  EXPECT_EQ(Unknown(app, {"filter", "lowpass", "take.wav"}), "");
  // An empty command line, made of only the program name, gives no message.
  EXPECT_EQ(Unknown(app, {}), "");
}

}  // namespace
}  // namespace velt
