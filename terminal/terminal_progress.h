// A progress bar on the terminal, and Ctrl-C as the user's Break.
//
// The bar shows the fraction done, the time since the run began and an estimate of the time left
// (from the pace so far). It is redrawn at most ten times a second, whatever the number of reports,
// and always when a new caption or the end comes; a fraction that goes back starts a new pass with its
// own clock. The clock is given, so that a test can drive the bar with a clock of its own.
//
// While a BreakScope is alive, SIGINT does not kill the program: it sets a flag that the next
// progress report turns into Flow::Stop, so the run closes what it wrote and reports
// "Processing interrupted by user.". A second Ctrl-C while the flag is pending ends the program.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "core/progress.h"

namespace velt {

class BreakScope {
 public:
  BreakScope();
  ~BreakScope();
  BreakScope(const BreakScope&) = delete;
  BreakScope& operator=(const BreakScope&) = delete;

  static bool Requested();
  static void Reset();
};

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

enum class BarDrawing {
  IfTerminal,  // only when the stream is a terminal (and not quiet)
  Always,      // whatever the stream is (tests)
};

class TerminalProgress final : public Progress {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // The bar is drawn only when out is a terminal and quiet is off; otherwise the run is silent.
  explicit TerminalProgress(std::string label, std::FILE* out = stderr, bool quiet = false);
  TerminalProgress(std::string label, std::FILE* out, BarDrawing drawing, ProgressClock clock);
  ~TerminalProgress() override;

  Flow Report(double fraction) override;
  // The caption in front of the bar (a stage of a longer job).
  void SetLabel(std::string_view label);
  bool Visible() const { return visible_; }
  // Clears the bar's line.
  void Finish();

 private:
  void Draw(double fraction, std::chrono::steady_clock::time_point now);

  std::string label_;
  std::FILE* out_;
  bool visible_;
  ProgressClock clock_;
  bool drawn_ = false;        // the bar is on the line
  bool forceRedraw_ = true;   // a new caption, or nothing drawn yet
  double lastFraction_ = -1;  // the last fraction reported
  int lastPermille_ = -1;     // the last one drawn
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastDraw_{};
};

// "0:07", "12:34", "1:02:03": elapsed and remaining times on the bar.
std::string ClockText(std::chrono::seconds time);

}  // namespace velt
