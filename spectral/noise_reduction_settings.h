// The settings of DeNoise and DeHiss and what their dialogs derive from them: the list choices and
// their meaning (frame length m, smoothing range v, overlap c), the frequency-carving shape, the
// Weight/Gain presets, thresholds and scroll steps, and the checks made before a run starts.
//
// Pure data and functions; no allocation beyond returned strings. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velt {

class CurrentNoisePrint;
struct WaveHeader;

enum class NoiseTool { DeNoise, DeHiss };

// Soundtree tool codes of the two tools.
inline constexpr int kDeNoiseToolCode = 2;
inline constexpr int kDeHissToolCode = 3;

enum class NoiseRange : std::int32_t { All = 0, Window = 1, Block = 2 };

// One instance per tool for the program run (not saved).
struct NoiseReductionSettings {
  float value = 0.16f;  // DeNoise "We&ight" / DeHiss "&Gain"
  std::int32_t valueListIndex = 1;
  std::int32_t frameSize = 2;         // "&Frame size" 0..4
  std::int32_t smoothingRange = 2;    // "Smoot&hing range" 0..4
  std::int32_t frequencyCarving = 0;  // "Freque&ncy carving" 0..5
  std::int32_t overlay = 4;           // "&Overlay" 0..4
  NoiseRange range = NoiseRange::All;

  // DeNoise: weight 0.16; DeHiss: gain 5.0; frame Normal, smoothing Normal, carving None, overlay
  // Very large, range All. The weight subtracts 0.8 times the NoisePrint, which is where the gain rule
  // does best on music and speech (a weight of 1 subtracts five times the noise and takes away
  // signal with it); any carving attenuates the top of a recording that has no noise there.
  static NoiseReductionSettings Defaults(NoiseTool tool);
};

inline constexpr int kListEntries = 5;     // frame size, smoothing range, overlay
inline constexpr int kCarvingEntries = 6;  // frequency carving

// "Very small", "Small", "Normal", "Large", "Very large"; nullptr outside 0..4.
const char* ListLabel(int index);
// "None", "Very small" .. "Very large"; nullptr outside 0..5.
const char* CarvingLabel(int index);

// m, v, c and what follows from them: E = m - c (the hop) and w = v / 2 (the delay of the centre).
struct FrameGeometry {
  int m;
  int v;
  int c;
  int hop;
  int w;
};
// Indices must lie in 0..4.
FrameGeometry Geometry(int frameSize, int smoothingRange, int overlay);

// The carving weight K(j) for bin j = 1 .. m/2 + 1: 1, cos^(1/4), cos^(1/2), cos, cos^2 or cos^4 of
// theta = (j - 1) 3.14 / m for carving index 0..5.
float CarvingWeight(int carving, int j, int m);

// The Weight (DeNoise) or Gain (DeHiss) controls.
std::span<const float> ValuePresets(NoiseTool tool);     // 5 values, one per list entry
std::span<const float> ValueThresholds(NoiseTool tool);  // 4 values
std::span<const float> ScrollSteps(NoiseTool tool);      // 50 values
// The list entry shown for a value: the first whose threshold it does not exceed, else the last.
int ListIndexForValue(NoiseTool tool, float value);
// The scroll position shown for a value: i with step(i) <= value < step(i + 1), the last when value is
// at least the last step (0 below the first).
int ScrollPositionForValue(NoiseTool tool, float value);
// The number box's text: "%f" with trailing zeros removed but one decimal kept ("1.0", "0.25").
std::string FormatValue(float value);

// What a run is checked against before it starts (the dialog's "Process" and test run).
struct NoiseReductionRequest {
  NoiseTool tool = NoiseTool::DeNoise;
  NoiseReductionSettings settings;
  std::string sourcePath;
  std::string outputPath;  // empty for a test run (its result is a temporary file)
  const WaveHeader* sourceFormat = nullptr;
  const CurrentNoisePrint* noisePrint = nullptr;  // DeNoise
  std::optional<double> localSeconds;             // set for a test run
};

// The first message that refuses the request, or nullopt. In order: DeNoise without a NoisePrint
// ("Noiseprint for DeNoise operation has not been selected."), a NoisePrint of another sampling
// frequency or resolution ("The currently displayed noiseprint has been created ..."), the output's
// extension ("The output file must have the WAV extention."), an output equal to the source ("The name
// of the output file must be different ..."), a value or list choice out of its range, and for a test
// run a local time that is not positive ("Invalid value for the local processing time.").
std::optional<std::string> CheckNoiseReductionRequest(const NoiseReductionRequest& request);

}  // namespace velt
