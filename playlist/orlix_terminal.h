// The orlix command line's progress display: the stages of a long job (converting, writing the
// image, each track of a burn) as the caption of the terminal's bar, or as lines of their own when
// stderr is not a terminal. Messages, questions and Ctrl-C are the shared terminal ones
// (terminal/terminal_user_interface.h, terminal/terminal_progress.h).
#pragma once

#include <cstdio>
#include <string_view>

#include "cdwriter/stage_progress.h"
#include "terminal/exit_codes.h"
#include "terminal/terminal_progress.h"
#include "terminal/terminal_user_interface.h"

namespace velt::orlix {

using TerminalInterface = TerminalUserInterface;

class TerminalStages final : public cd::StageProgress {
 public:
  explicit TerminalStages(bool quiet, std::FILE* out = stderr);
  Flow Report(double fraction) override { return bar_.Report(fraction); }
  void Stage(std::string_view text) override;
  void Finish() { bar_.Finish(); }

 private:
  TerminalProgress bar_;
  std::FILE* out_;
  bool quiet_;
};

}  // namespace velt::orlix
