// The orlix command line's side of the UserInterface seam, its progress display and Ctrl-C.
//
// Messages go to stderr; questions are answered by --yes, at a terminal interactively, or else by
// their safe choice (said so on stderr). Progress shows a bar with the current stage at a terminal and
// prints each stage as a line elsewhere. While a BreakScope lives, Ctrl-C does not end the program but
// turns the next progress report into Flow::Stop; a second Ctrl-C ends it.
#pragma once

#include <cstdio>
#include <string>

#include "cdwriter/stage_progress.h"
#include "core/user_interface.h"

namespace velt::orlix {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,      // the operation failed; the message went to stderr
  kExitUsage = 2,        // the command line was wrong
  kExitInterrupted = 3,  // the user broke off a run; what was done so far is kept
  kExitCancelled = 4,    // a question was answered with No or Cancel
};

class TerminalInterface final : public UserInterface {
 public:
  explicit TerminalInterface(std::FILE* out = stderr, std::FILE* in = stdin);

  void Error(std::string_view text) override;
  void Information(std::string_view text) override;
  void Warning(std::string_view text) override;
  int Ask(const Question& question) override;
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override;

  void SetAssumeYes(bool on) { assumeYes_ = on; }
  void SetQuiet(bool on) { quiet_ = on; }
  // Whether any question so far was answered with anything but its first button (Yes / OK).
  bool Declined() const { return declined_; }

 private:
  std::FILE* out_;
  std::FILE* in_;
  bool interactive_;
  bool assumeYes_ = false;
  bool quiet_ = false;
  bool declined_ = false;
};

class BreakScope {
 public:
  BreakScope();
  ~BreakScope();
  BreakScope(const BreakScope&) = delete;
  BreakScope& operator=(const BreakScope&) = delete;
  static bool Requested();
};

class TerminalStages final : public cd::StageProgress {
 public:
  explicit TerminalStages(bool quiet, std::FILE* out = stderr);
  ~TerminalStages() override;
  Flow Report(double fraction) override;
  void Stage(std::string_view text) override;
  void Finish();

 private:
  std::FILE* out_;
  bool bar_;
  bool quiet_;
  std::string stage_;
  int lastPermille_ = -1;
};

}  // namespace velt::orlix
