/*
 * Shows each stage as the caption of the bar while the bar is on screen, otherwise as a flushed
 * line of its own; when quiet it shows nothing.
 */
#include "playlist/orlix_terminal.h"

#include <fmt/format.h>

#include "terminal/console.h"

namespace velt::orlix {

TerminalStages::TerminalStages(bool quiet, std::FILE* out) : bar_("", out, quiet), out_(out), quiet_(quiet) {}

void TerminalStages::Stage(std::string_view text) {
  if (quiet_) return;
  if (bar_.Visible()) {
    bar_.SetLabel(text);
    return;
  }
  Print(out_, "{}\n", text);
  std::fflush(out_);
}

}  // namespace velt::orlix
