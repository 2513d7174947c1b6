/*
 * Turns the list choices of DeNoise and DeHiss into frame geometry, labels and value controls, and
 * checks a request before a run starts. Geometry reads three parallel tables by list index.
 * CarvingWeight shapes a cosine over the bins. The presets, thresholds and scroll steps are
 * per-tool spans over constant arrays, which ListIndexForValue and ScrollPositionForValue search.
 * CheckNoiseReductionRequest returns the first refusal in a fixed order and uses the two file-name
 * helpers only when an output path is given. No function keeps state.
 */
#include "spectral/noise_reduction_settings.h"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/wave_header.h"
#include "run/run_texts.h"
#include "spectral/current_noise_print.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// Indexed like kFrames, kSmoothing and kOverlapSixteenths, so the label at index i names the same
// entry whose sizes Geometry returns for i.
constexpr const char* kListLabels[kListEntries] = {"Very small", "Small", "Normal", "Large", "Very large"};
constexpr const char* kCarvingLabels[kCarvingEntries] = {"None",   "Very small", "Small",
                                                         "Normal", "Large",      "Very large"};

// Entry 2 ("Normal") gives m = 512 samples and v = 15 frames. Every m is a multiple of 16, so the
// overlap below divides exactly.
constexpr int kFrames[kListEntries] = {128, 256, 512, 1024, 2048};
constexpr int kSmoothing[kListEntries] = {5, 9, 15, 21, 27};
// Overlap as a fraction of the frame: m/8, 3m/16, m/4, 3m/8, m/2.
constexpr int kOverlapSixteenths[kListEntries] = {2, 3, 4, 6, 8};

// Each threshold lies between two neighbouring presets, so ListIndexForValue maps every preset
// back to its own entry. Weight 1.0 exceeds 0.5 but not 2.0, giving entry 2; gain 8.0 exceeds
// every threshold, giving entry 4.
constexpr std::array<float, 5> kWeightPresets = {0.05f, 0.25f, 1.0f, 5.0f, 15.0f};
constexpr std::array<float, 4> kWeightThresholds = {0.1f, 0.5f, 2.0f, 10.0f};
constexpr std::array<float, 5> kGainPresets = {2.0f, 4.0f, 5.0f, 6.0f, 8.0f};
constexpr std::array<float, 4> kGainThresholds = {3.5f, 4.5f, 5.5f, 6.5f};

// Must stay in ascending order, because ScrollPositionForValue keeps the last step that does not
// exceed the value.
constexpr std::array<float, 50> kWeightSteps = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f,
                                                0.1f,                               // 0.01 .. 0.1
                                                0.13f, 0.16f, 0.19f, 0.22f, 0.25f,  //
                                                0.3f,  0.35f, 0.4f,  0.45f, 0.5f,   // 0.3 .. 0.5
                                                0.6f,  0.7f,  0.8f,  0.9f,  1.0f,   // 0.6 .. 1.0
                                                1.2f,  1.4f,  1.6f,  1.8f,  2.0f,   // 1.2 .. 2.0
                                                2.5f,  3.0f,  3.5f,  4.0f,          //
                                                5.0f,  6.0f,  7.0f,  8.0f,  9.0f,  10.0f, 11.0f, 12.0f, 13.0f,
                                                14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f};  // 5 .. 20

constexpr std::array<float, 50> kGainSteps = {
    0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.4f, 2.7f, 3.0f, 3.3f, 3.5f,                    //
    3.6f, 3.7f, 3.8f, 3.9f, 4.0f, 4.1f, 4.2f, 4.3f, 4.4f, 4.5f, 4.6f, 4.7f, 4.8f,  // 3.6 .. 6.6
    4.9f, 5.0f, 5.1f, 5.2f, 5.3f, 5.4f, 5.5f, 5.6f, 5.7f, 5.8f, 5.9f, 6.0f, 6.1f,  //
    6.2f, 6.3f, 6.4f, 6.5f, 6.6f,                                                  //
    6.8f, 7.0f, 7.3f, 7.6f, 8.0f, 8.5f, 9.0f, 9.5f, 10.0f};

// An initializer with fewer than 50 values leaves zeros at the end of the array, so dropping a
// step makes the last element 0 and stops the build.
static_assert(kWeightSteps.back() == 20.0f && kGainSteps.back() == 10.0f, "every scroll step is listed");

// The size test comes first, so ".wave" or ".wa" fails before the lowercase compare; ".WAV"
// passes.
bool HasWavExtension(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() != 4) return false;
  std::string lower;
  for (char ch : extension)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  return lower == ".wav";
}

// equivalent reports an error and false when a path does not exist, as a new output usually does.
// weakly_canonical still resolves such a path. Plain string equality is the last resort when
// canonicalization fails.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const auto canonicalA = std::filesystem::weakly_canonical(a, error);
  if (error) return a == b;
  const auto canonicalB = std::filesystem::weakly_canonical(b, error);
  if (error) return a == b;
  return canonicalA == canonicalB;
}

}  // namespace

// The list index follows from the value: weight 0.16 is above 0.1 and at most 0.5, giving entry 1;
// gain 5.0 gives entry 2.
NoiseReductionSettings NoiseReductionSettings::Defaults(NoiseTool tool) {
  NoiseReductionSettings settings;
  settings.value = tool == NoiseTool::DeNoise ? 0.16f : 5.0f;
  settings.valueListIndex = ListIndexForValue(tool, settings.value);
  return settings;
}

const char* ListLabel(int index) {
  return index >= 0 && index < kListEntries ? kListLabels[index] : nullptr;
}

const char* CarvingLabel(int index) {
  return index >= 0 && index < kCarvingEntries ? kCarvingLabels[index] : nullptr;
}

// With the defaults (2, 2, 4): m = 512, v = 15, c = 512 * 8 / 16 = 256, hop = 256 and w = 7.
FrameGeometry Geometry(int frameSize, int smoothingRange, int overlay) {
  assert(frameSize >= 0 && frameSize < kListEntries && smoothingRange >= 0 && smoothingRange < kListEntries &&
         overlay >= 0 && overlay < kListEntries);
  FrameGeometry g{};
  g.m = kFrames[frameSize];
  g.v = kSmoothing[smoothingRange];
  g.c = g.m * kOverlapSixteenths[overlay] / 16;
  g.hop = g.m - g.c;
  g.w = g.v / 2;
  return g;
}

float CarvingWeight(int carving, int j, int m) {
  // 3.14, not pi: the top bin stays just below a right angle, so its weight is small but not zero.
  const float theta = static_cast<float>(j - 1) * 3.14f / static_cast<float>(m);
  const float c = std::cos(theta);
  // A higher index bends the curve more steeply. Near theta = pi/4 (j - 1 = m/4), cos is about
  // 0.707, and the indices 1..5 give about 0.917, 0.841, 0.707, 0.5 and 0.25.
  switch (carving) {
    case 0:
      return 1.0f;
    case 1:
      return std::pow(c, 0.25f);
    case 2:
      return std::sqrt(c);
    case 3:
      return c;
    case 4:
      return c * c;
    case 5:
      return c * c * c * c;
    default:
      assert(false && "carving index 0..5");
      return 1.0f;
  }
}

std::span<const float> ValuePresets(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? std::span<const float>(kWeightPresets)
                                    : std::span<const float>(kGainPresets);
}

std::span<const float> ValueThresholds(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? std::span<const float>(kWeightThresholds)
                                    : std::span<const float>(kGainThresholds);
}

std::span<const float> ScrollSteps(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? std::span<const float>(kWeightSteps)
                                    : std::span<const float>(kGainSteps);
}

// A NaN value fails every comparison and lands on the last entry.
int ListIndexForValue(NoiseTool tool, float value) {
  const auto thresholds = ValueThresholds(tool);
  for (std::size_t i = 0; i < thresholds.size(); ++i) {
    if (value <= thresholds[i]) return static_cast<int>(i);
  }
  return static_cast<int>(thresholds.size());
}

// Scans the whole list rather than stopping early. For weight 0.16 the last step not above it is
// 0.16 itself, at position 11.
int ScrollPositionForValue(NoiseTool tool, float value) {
  const auto steps = ScrollSteps(tool);
  int position = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] <= value) position = static_cast<int>(i);
  }
  return position;
}

// "{:f}" writes six decimals, so 0.25f becomes "0.250000" and is trimmed to "0.25", and 1.0f is
// trimmed to "1.0". The loop never removes the digit right after the point.
std::string FormatValue(float value) {
  std::string text = fmt::format("{:f}", value);
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text + ".0";
  while (text.size() > point + 2 && text.back() == '0')
    text.pop_back();
  return text;
}

// An empty outputPath (a test run) skips both file checks, and a null sourceFormat skips the
// compatibility check.
std::optional<std::string> CheckNoiseReductionRequest(const NoiseReductionRequest& request) {
  const bool deNoise = request.tool == NoiseTool::DeNoise;
  if (deNoise) {
    if (!request.noisePrint || !request.noisePrint->HasNoisePrint())
      return std::string(text::kNoisePrintNotSelected);
    if (request.sourceFormat && !request.noisePrint->IsCompatible(*request.sourceFormat)) {
      return std::string(text::kIncompatibleNoisePrint);
    }
  }
  if (!request.outputPath.empty()) {
    if (!HasWavExtension(request.outputPath)) return std::string(text::kOutputNeedsWavExtension);
    if (SameFile(request.outputPath, request.sourcePath)) return std::string(text::kOutputSameAsInput);
  }
  const NoiseReductionSettings& s = request.settings;
  const float value = s.value;
  // The comparisons are negated so that a NaN value is refused too, which a plain range test would
  // let through.
  if (deNoise && !(value >= 0.01f && value <= 20.0f)) return std::string(text::kWeightOutOfRange);
  if (!deNoise && !(value >= 0.0f && value <= 10.0f)) return std::string(text::kGainOutOfRange);
  auto inList = [](int index, int entries) { return index >= 0 && index < entries; };
  if (!inList(s.frameSize, kListEntries) || !inList(s.smoothingRange, kListEntries) ||
      !inList(s.overlay, kListEntries) || !inList(s.frequencyCarving, kCarvingEntries)) {
    return std::string(text::kListIndexOutOfRange);
  }
  // Negated for the same reason: NaN or a non-positive time is refused.
  if (request.localSeconds && !(*request.localSeconds > 0)) return std::string(text::kInvalidLocalTime);
  return std::nullopt;
}

}  // namespace velt
