/*
 * Reports mistyped command words before CLI11 parses, and turns the parse result into an exit
 * status. UnknownCommand walks argv down the subcommand tree, skipping options and their values.
 * The first word that names no subcommand gets a nearest-name suggestion. ParseAndRun prints that
 * and exits with kExitUsage. Otherwise it parses, maps help, version and parse errors, and lets
 * FinishOutput fail a run whose standard output was lost.
 */
#include "terminal/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "terminal/console.h"

namespace velt {

namespace {

// Levenshtein distance kept in one row: "declik" against "declick" is 1, a single insertion.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal carries the previous row's value at j − 1, which row[j − 1] has already
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The options of `app` that take a value, so that the value is not taken for a command word.
bool TakesValue(const CLI::App& app, const std::string& word) {
  const CLI::Option* option = nullptr;
  try {
    // get_option_no_throw is still wrapped, so a name CLI11 rejects simply counts as an option
    // that takes no value.
    option = app.get_option_no_throw(word);
  } catch (...) {
    option = nullptr;
  }
  // A positive maximum item count means the next argv word is this option's value, not a command.
  return option != nullptr && option->get_items_expected_max() > 0;
}

}  // namespace

std::string UnknownCommand(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* level = &app;
  std::string path = app.get_name();
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (!word.empty() && word[0] == '-') {
      // With "--opt=value" the value is inside the same word, so nothing extra is skipped.
      if (word.find('=') == std::string::npos && TakesValue(*level, word)) ++i;
      continue;
    }
    const auto commands = level->get_subcommands([](const CLI::App*) { return true; });
    // A command with no subcommands takes the rest as its own arguments, so there is nothing left
    // to check.
    if (commands.empty()) return {};
    const CLI::App* found = nullptr;
    std::string closest;
    std::size_t best = 0;
    for (const CLI::App* command : commands) {
      // check_name is used, not a comparison with get_name, so CLI11's own name matching decides a
      // hit.
      if (command->check_name(word)) found = command;
      const std::size_t distance = EditDistance(word, command->get_name());
      // On equal distances the first command listed stays the suggestion.
      if (closest.empty() || distance < best) {
        best = distance;
        closest = command->get_name();
      }
    }
    if (found == nullptr) {
      const std::string where = fmt::format("a '{}' command", path);
      // A suggestion is made only when it is close: a 9-letter word allows distance max(2, 3) = 3.
      if (best <= std::max<std::size_t>(2, word.size() / 3)) {
        return fmt::format("'{}' is not {}; did you mean '{}'?", word, where, closest);
      }
      return fmt::format("'{}' is not {}; '{} --help' lists them.", word, where, path);
    }
    level = found;
    path += " " + found->get_name();
  }
  return {};
}

namespace {

// Results that never reached standard output (a full disk, a closed file) make a command fail that
// would otherwise have ended with 0.
int FinishOutput(const CLI::App& app, int exitCode) {
  // Called on every exit path, so a lost write to stdout is always checked.
  const std::string lost = FinishStandardOutput();
  if (lost.empty()) return exitCode;
  Print(stderr, "{}: couldn't write to standard output: {}\n", app.get_name(), lost);
  // Only a success turns into kExitFailure; an exit code that already shows a failure is kept as
  // it is.
  return exitCode == kExitOk ? kExitFailure : exitCode;
}

}  // namespace

int ParseAndRun(CLI::App& app, int argc, char** argv, const int& exitCode) {
  // Runs before app.parse, so a mistyped command gets the suggestion instead of CLI11's generic
  // error.
  if (const std::string unknown = UnknownCommand(app, argc, argv); !unknown.empty()) {
    Print(stderr, "{}\n", unknown);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help and returns CLI11's status; FinishOutput then checks that the help
    // text arrived.
    return FinishOutput(app, app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return FinishOutput(app, app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return FinishOutput(app, app.exit(e));
  } catch (const CLI::ParseError& e) {
    // app.exit prints CLI11's explanation; its status is replaced so every parse error exits with
    // kExitUsage.
    app.exit(e);
    return kExitUsage;
  }
  return FinishOutput(app, exitCode);
}

}  // namespace velt
