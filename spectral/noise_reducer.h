// NoiseReducer: the short-time spectral noise-reduction engine of DeNoise (against the current
// NoisePrint) and DeHiss (against a flat noise level).
//
// Each sample is split into a low band that bypasses processing and a high band. Frames of m samples,
// overlapping by c and advancing by the hop E = m - c, are windowed by the square root of a
// raised-cosine taper over the overlap and transformed with RealFft. Each bin's signal-to-noise ratio
// is decided from the previous frame's estimate and this frame's excess over the noise (aN, or the
// flat level), smoothed with the neighbouring frames' and turned into a Wiener gain, times the carving
// weight; the frame is transformed back, windowed again and overlap-added, which gives the input back
// exactly where the gains are 1. The low band is restored, and the result clipped to the format and
// rounded (8 and 16 bits) or written as it is in the source's own format (24, 32 bits and float).
//
// The engine reads an open source WaveFile and writes an open output WaveFile that the caller has
// prepared: for an All run it is (re)written from frame 0 with the source's format; for a Window or
// Block run it is a copy of the source and exactly the frames start .. end - 1 are overwritten in
// place, every other frame left untouched. A test run writes the range's frames into a fresh
// temporary soundfile (RunNoiseReductionTest). Positions are sample frames; 8-bit samples are worked in
// units of byte - 128 and written back with the offset 128.
// Every buffer is taken in Construct, sized for the run's frame (nothing is allocated per frame), and
// single precision is used throughout. One object per run; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_status.h"
#include "spectral/noise_reduction_settings.h"

namespace velt {

class Progress;
class TemporaryFolder;
class UserInterface;
class WaveFile;
struct NoisePrintRecord;

struct NoiseReductionJob {
  NoiseTool tool = NoiseTool::DeNoise;
  WaveFile* source = nullptr;
  WaveFile* output = nullptr;
  NoiseRange range = NoiseRange::All;
  std::int64_t start = 0;  // first frame of a Window or Block run
  std::int64_t end = 0;    // one past its last frame
  // A test run: the output is a fresh file that receives only the range, its first frame at 0.
  bool rangeOnlyOutput = false;
  float value = 0.16f;  // weight (DeNoise) or gain (DeHiss)
  int frameSize = 2;
  int smoothingRange = 2;
  int frequencyCarving = 0;
  int overlay = 4;
  const NoisePrintRecord* noisePrint = nullptr;  // DeNoise: the current NoisePrint
  Progress* progress = nullptr;                  // none: never stops
  UserInterface* ui = nullptr;                   // none: silent

  // The job of a tool's settings (value and the four list choices).
  static NoiseReductionJob From(NoiseTool tool, const NoiseReductionSettings& settings);
};

struct NoiseReductionResult {
  RunStatus status = RunStatus::Failed;
  std::int64_t samplesWritten = 0;  // sample frames
  std::int64_t seconds = 0;         // whole seconds of Process
  double preciseSeconds = 0;
  double ratio = 0;  // seconds x sampling frequency / samples written (0 when nothing was written)
  bool interrupted = false;
};

// How a range is covered by frames; see Construct. Frames are numbered from 1; frame f starts at
// firstRead + (f - 1) E.
struct NoiseReductionPlan {
  std::int64_t start = 0;      // first frame written
  std::int64_t last = 0;       // last frame written
  std::int64_t length = 0;     // of the source
  bool earlyStart = false;     // the analysis starts one hop before start
  std::int64_t g = 0;          // G: where the main frames start
  std::int64_t history = 0;    // P: frames before G (at most w)
  std::int64_t main = 0;       // U: frames from G that lie inside the range
  std::int64_t covered = 0;    // S: G + c + U E, the first sample after the main frames
  std::int64_t remainder = 0;  // R = last - S; from 0 on, one more frame is output
  std::int64_t future = 0;     // X: frames after S (at most w)
  std::int64_t frames = 0;     // frames read: P + U + X, one more when the remainder needs it
  std::int64_t firstRead = 0;  // G - P E
  std::int64_t firstOutput = 0;
  std::int64_t lastOutput = 0;
};

// How a run of the job covers a source of `length` frames in `channels` channels. Reports why the job
// cannot run, in Construct's order and words (a list choice out of its list, DeNoise without a
// NoisePrint or without a valid model for the frame size, a range outside the source, the "too little
// material" messages), and returns nullopt then. Construct plans with it; a front end may call it
// before it prepares a single file.
std::optional<NoiseReductionPlan> PlanNoiseReduction(const NoiseReductionJob& job, int channels,
                                                     std::int64_t length, const std::string& sourcePath);

class NoiseReducer {
 public:
  explicit NoiseReducer(const NoiseReductionJob& job);
  ~NoiseReducer();
  NoiseReducer(const NoiseReducer&) = delete;
  NoiseReducer& operator=(const NoiseReducer&) = delete;

  // Checks the job, prepares the output, takes the buffers, evaluates the noise spectrum and plans the
  // range. Reports its failures ("The block you selected is not appropriate ...", the "too little
  // material" messages, "Out of memory.", "Error while opening the result file.") before any sample is
  // written. Done when Process may run.
  RunStatus Construct();
  // The frame loop. Done, BrokenOff (the part written so far stays), DiskFull ("Disk full.") or
  // Failed (a read error). The output's header is brought up to date in every case.
  RunStatus Process();
  void Release();

  const NoiseReductionPlan& Plan() const { return plan_; }
  const NoiseReductionResult& Result() const { return result_; }

 private:
  struct State;
  NoiseReductionJob job_;
  NoiseReductionPlan plan_;
  NoiseReductionResult result_;
  std::unique_ptr<State> state_;
};

// Construct, Process, Release.
NoiseReductionResult RunNoiseReduction(const NoiseReductionJob& job);

struct NoiseReductionTestResult {
  NoiseReductionResult result;
  std::string path;         // the temporary result soundfile (kept for the caller to play and delete)
  std::int64_t length = 0;  // its frames
  std::int64_t start = 0;   // the local range in the source
  std::int64_t end = 0;     // one past its last frame
};

inline constexpr double kDefaultLocalSeconds = 5.0;

// The test run: the local range from position - localSeconds/2 to position + localSeconds/2 (each end
// clipped to the file) into a fresh temporary soundfile of the folder. job.output, range, start and
// end are ignored. "Error while opening the result file." when it cannot be created.
NoiseReductionTestResult RunNoiseReductionTest(NoiseReductionJob job, std::int64_t position,
                                               double localSeconds, TemporaryFolder& folder);

}  // namespace velt
