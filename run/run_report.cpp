/*
 * Measures a run's time and formats its completion report from the figures the session collects.
 */
#include "run/run_report.h"

#include <fmt/printf.h>

#include "run/run_texts.h"

namespace velt {

void RunTimer::Start() {
  // Both clocks start together: the wall clock gives the report's whole seconds, the monotonic one
  // the precise figure.
  wallStart_ = std::chrono::system_clock::now();
  start_ = std::chrono::steady_clock::now();
}

std::int64_t RunTimer::WholeSeconds() const {
  const auto now = std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(now - wallStart_).count();
}

double RunTimer::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double RunFigures::Ratio() const {
  if (samples <= 0 || samplesPerSec <= 0) return 0.0;
  // E.g. 120 s for 2,646,000 samples at 44100 per second, which is 60 s of play: ratio 2.0.
  return static_cast<double>(seconds) / (static_cast<double>(samples) / static_cast<double>(samplesPerSec));
}

double RunFigures::PreciseRatio() const {
  if (samples <= 0 || samplesPerSec <= 0) return 0.0;
  return preciseSeconds / (static_cast<double>(samples) / static_cast<double>(samplesPerSec));
}

std::string RestorationReport(const RunFigures& f) {
  // Minutes and seconds come from the whole seconds, e.g. 125 shows as 2 and 5; samples are cast
  // to unsigned for the %u.
  return fmt::sprintf(text::kRestorationReport, f.interrupted ? text::kInterrupted : text::kCompleted,
                      static_cast<unsigned>(f.samples), static_cast<int>(f.seconds / 60),
                      static_cast<int>(f.seconds % 60), f.Ratio(), static_cast<int>(f.interventions));
}

std::string NoiseReductionReport(const RunFigures& f) {
  return fmt::sprintf(text::kNoiseReductionReport, f.interrupted ? text::kInterrupted : text::kCompleted,
                      static_cast<int>(f.samples), static_cast<int>(f.seconds / 60),
                      static_cast<int>(f.seconds % 60), f.Ratio());
}

}  // namespace velt
