/*
 * Draws a throttled progress bar and turns SIGINT into a break flag. A BreakScope installs
 * OnInterrupt and keeps the previous SIGINT action in gPrevious until it is destroyed. Report
 * clamps each fraction, detects a new pass, decides whether a redraw is due, and returns
 * Flow::Stop once the flag is set, whether or not the bar is visible. Draw writes a single
 * overwritten line, and Finish clears that line and resets the state so the next Report starts a
 * fresh pass.
 */
#include "terminal/terminal_progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "terminal/console.h"

namespace velt {

namespace {

// Shared by every BreakScope and TerminalProgress in the process. It is sig_atomic_t so the
// handler can write it safely while the run reads it.
volatile std::sig_atomic_t gBreak = 0;
struct sigaction gPrevious;

void OnInterrupt(int) {
  // A second SIGINT that comes before Reset or a new BreakScope puts back the saved action and
  // raises the signal again.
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
  // Clears any break left from an earlier run, so a new run does not stop at its first report.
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

std::string ClockText(std::chrono::seconds time) {
  // Negative durations show as "0:00". For example, 3723 s gives h=1, m=2, sec=3, printed as
  // "1:02:03".
  const long long total = std::max<long long>(time.count(), 0);
  const long long h = total / 3600, m = total / 60 % 60, sec = total % 60;
  if (h > 0) return fmt::format("{}:{:02}:{:02}", h, m, sec);
  return fmt::format("{}:{:02}", m, sec);
}

TerminalProgress::TerminalProgress(std::string label, std::FILE* out, bool quiet)
    : TerminalProgress(std::move(label), out, BarDrawing::IfTerminal,
                       [] { return std::chrono::steady_clock::now(); }) {
  // Applied after delegation, so quiet can only hide a bar; it never shows one.
  visible_ = visible_ && !quiet;
}

TerminalProgress::TerminalProgress(std::string label, std::FILE* out, BarDrawing drawing, ProgressClock clock)
    : label_(std::move(label)),
      out_(out),
      visible_(drawing == BarDrawing::Always || ::isatty(::fileno(out)) != 0),
      clock_(std::move(clock)) {}

void TerminalProgress::SetLabel(std::string_view label) {
  label_ = std::string(label);
  forceRedraw_ = true;  // redraw with the new caption
}

TerminalProgress::~TerminalProgress() {
  Finish();
}

Flow TerminalProgress::Report(double fraction) {
  if (visible_) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto now = clock_();
    // The first report after construction or Finish, where lastFraction_ is -1, also restarts the
    // clock and forces a redraw.
    if (lastFraction_ < 0 || fraction < lastFraction_) {
      // A new run or a new pass: its own clock.
      start_ = now;
      forceRedraw_ = true;
    }
    lastFraction_ = fraction;
    // Truncates, so 0.9999 gives 999 and only a fraction of exactly 1.0 reaches 1000.
    const int permille = static_cast<int>(fraction * 1000.0);
    const auto sinceDraw = now - lastDraw_;
    // A changed percentage at most ten times a second; the clocks at least once a second.
    const bool due =
        sinceDraw >= kRedrawInterval && (permille != lastPermille_ || sinceDraw >= std::chrono::seconds(1));
    // Reaching 100% always draws once, however soon after the last drawing it comes.
    const bool end = permille == 1000 && lastPermille_ != 1000;
    if (forceRedraw_ || end || due) Draw(fraction, now);
  }
  return BreakScope::Requested() ? Flow::Stop : Flow::Continue;
}

void TerminalProgress::Draw(double fraction, std::chrono::steady_clock::time_point now) {
  constexpr int kWidth = 30;
  const int permille = static_cast<int>(fraction * 1000.0);
  // For example, 250 permille fills 250 * 30 / 1000 = 7 of the 30 cells.
  const int filled = permille * kWidth / 1000;
  const auto elapsed = std::chrono::duration<double>(now - start_);
  // The pace is known only after a little work; before that the time left would be a guess.
  std::string left = "--:--";
  if (fraction >= 0.01 && elapsed.count() >= 0.5) {
    // Projects the pace so far. For example, a quarter done in 30 s gives 30 * 0.75 / 0.25 = 90 s,
    // shown as "1:30" after rounding.
    const double remaining = elapsed.count() * (1.0 - fraction) / fraction;
    left = ClockText(std::chrono::seconds(static_cast<long long>(remaining + 0.5)));
  }
  // The carriage return and erase-line sequence overwrite the previous drawing in place.
  Print(out_, "\r\033[K{} [{}{}] {:3d}%  {} elapsed, {} left", label_,
        std::string(static_cast<std::size_t>(filled), '#'),
        std::string(static_cast<std::size_t>(kWidth - filled), '.'), permille / 10,
        ClockText(std::chrono::duration_cast<std::chrono::seconds>(elapsed)), left);
  std::fflush(out_);
  drawn_ = true;
  forceRedraw_ = false;
  lastPermille_ = permille;
  lastDraw_ = now;
}

void TerminalProgress::Finish() {
  if (visible_ && drawn_) {
    Print(out_, "\r\033[K");
    std::fflush(out_);
  }
  drawn_ = false;
  // Resetting both lasts makes the next Report a new pass, which redraws at once.
  forceRedraw_ = true;
  lastFraction_ = -1;
  lastPermille_ = -1;
}

}  // namespace velt
