#include "terminal/terminal_progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "terminal/console.h"

namespace velt {

namespace {

volatile std::sig_atomic_t gBreak = 0;
struct sigaction gPrevious;

void OnInterrupt(int) {
  if (gBreak) {
    // The user insists: restore the default action and let it end the program.
    ::sigaction(SIGINT, &gPrevious, nullptr);
    ::raise(SIGINT);
    return;
  }
  gBreak = 1;
}

}  // namespace

BreakScope::BreakScope() {
  gBreak = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gPrevious);
}

BreakScope::~BreakScope() {
  ::sigaction(SIGINT, &gPrevious, nullptr);
}

bool BreakScope::Requested() {
  return gBreak != 0;
}

void BreakScope::Reset() {
  gBreak = 0;
}

TerminalProgress::TerminalProgress(std::string label, std::FILE* out, bool quiet)
    : label_(std::move(label)), out_(out), visible_(!quiet && ::isatty(::fileno(out)) != 0) {}

void TerminalProgress::SetLabel(std::string_view label) {
  label_ = std::string(label);
  lastPermille_ = -1;  // redraw with the new caption
}

TerminalProgress::~TerminalProgress() {
  Finish();
}

Flow TerminalProgress::Report(double fraction) {
  if (visible_) {
    const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    if (permille != lastPermille_) {
      lastPermille_ = permille;
      constexpr int kWidth = 40;
      const int filled = permille * kWidth / 1000;
      Print(out_, "\r\033[K{} [{}{}] {:3d}%", label_, std::string(static_cast<std::size_t>(filled), '#'),
            std::string(static_cast<std::size_t>(kWidth - filled), '.'), permille / 10);
      std::fflush(out_);
    }
  }
  return BreakScope::Requested() ? Flow::Stop : Flow::Continue;
}

void TerminalProgress::Finish() {
  if (visible_ && lastPermille_ >= 0) {
    Print(out_, "\r\033[K");
    std::fflush(out_);
    lastPermille_ = -1;
  }
}

}  // namespace velt
