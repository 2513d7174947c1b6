// Timing and the completion report of a run.
//
// Processing time is wall-clock whole seconds from the start of the block loop; play time is the
// processed samples over the sampling frequency; the ratio is their quotient (0 when nothing was
// processed). A finer ratio (from a monotonic clock) is kept for benchmarks and --json output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velt {

class RunTimer {
 public:
  RunTimer() { Start(); }
  void Start();
  // Whole seconds since Start.
  std::int64_t WholeSeconds() const;
  // Seconds since Start, with the monotonic clock's resolution.
  double Seconds() const;

 private:
  std::chrono::system_clock::time_point wallStart_;
  std::chrono::steady_clock::time_point start_;
};

struct RunFigures {
  bool interrupted = false;
  std::int64_t samples = 0;  // processed frames: last sample reached - first sample + 1
  std::int64_t samplesPerSec = 0;
  std::int64_t seconds = 0;  // whole seconds
  double preciseSeconds = 0;
  std::int64_t interventions = 0;

  // whole seconds / play time, as the report shows it
  double Ratio() const;
  // the same from the monotonic clock
  double PreciseRatio() const;
};

// "Processing completed succesfully. Processing time for %u samples = ..." with the interventions.
std::string RestorationReport(const RunFigures& figures);
// The same without interventions, as the noise-reduction tools word it.
std::string NoiseReductionReport(const RunFigures& figures);

}  // namespace velt
