// Fade in, fade out and crossfade: the gain curve that changes every 5 frames, linear or logarithmic,
// from a level in dB; the in-place fades of a soundfile (convert8 off, 8- and 16-bit PCM) and the
// crossfade of two soundfiles into a new one; the soundtree records of tool codes 10 and 11. 8- and 16-bit
// samples are truncated as the fades always did; wider ones keep their resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/run_status.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

class Progress;
class UserInterface;
class WaveFile;

namespace text {
inline constexpr const char* kRiseTimeRange = "The rise time must be larger than %ld and smaller than %ld.";
inline constexpr const char* kDecayTimeRange = "The decay time must be larger than %ld and smaller than %ld.";
inline constexpr const char* kFadeSamplesRange =
    "The number of samples must be larger than %ld and smaller than %ld.";
inline constexpr const char* kInitialLevelRange =
    "The intial level must be larger than %d and smaller than %d";
inline constexpr const char* kCrossfadeTimeRange =
    "The crossfade time must be greater than %ld and smaller than %ld.";
inline constexpr const char* kSelectCrossfade = "Select the soundfiles you want to crossfade.";
}  // namespace text

inline constexpr std::int32_t kFadeMaxMs = 20000;
inline constexpr std::int64_t kFadeBlockFrames = 8192;
inline constexpr std::int64_t kFadeStepFrames = 5;
inline constexpr std::int64_t kFadeShortest = 10;

enum class FadeDirection { In, Out };

// 10^(level/20) by repeated multiplication (or division) by 0.8912509, |level| times.
double LevelFactor(int levelDb);
// The gain at step s of M steps for a level factor O.
double FadeGain(FadeDirection direction, bool linear, double levelFactor, std::int64_t step,
                std::int64_t steps);
// The sample count of a time: time x fs / 1000; the largest allowed: 20 x fs rounded down to a
// multiple of 1000.
std::int64_t FadeSamples(std::int64_t ms, std::int64_t samplesPerSec);
std::int64_t MaxFadeSamples(std::int64_t samplesPerSec);
// The lowest level of a resolution: -96 dB (16-bit), -48 dB (8-bit).
int LowestFadeLevel(int bits);

struct FadeSettings {
  std::int32_t timeMs = 1000;
  std::int64_t samples = -1;  // -1: from the time
  std::int32_t levelDb = -96;
  bool linear = true;
};

// The range a fade changes, first .. last (both included): its length L is the setting, at least 10
// frames and at most the file's length.
struct FadeRange {
  std::int64_t first;
  std::int64_t last;
  std::int64_t length;  // L
};
FadeRange FadeRangeOf(FadeDirection direction, std::int64_t settingFrames, std::int64_t fileLength);

// Applies the fade to the first (in) or last (out) L frames of the file (convert8 off) in place, in blocks
// of 8192 frames. There is no limiting: with levels of at most 0 dB the gain never exceeds 1.
RunStatus ApplyFade(WaveFile& file, FadeDirection direction, std::int64_t settingFrames, int levelDb,
                    bool linear, Progress& progress, UserInterface& ui);

// Joins file 1 up to its cursor c1 with file 2 from its cursor c2 over an overlap of about T frames (see
// CrossfadePlan) into the new, empty output of file 1's format.
struct CrossfadePlan {
  std::int64_t before;   // frames of the overlap before the cursors
  std::int64_t after;    // frames after them
  std::int64_t overlap;  // E = before + after + 1
  std::int64_t start1;   // where the overlap starts in file 1
  std::int64_t start2;   // and in file 2
};
CrossfadePlan PlanCrossfade(std::int64_t length1, std::int64_t cursor1, std::int64_t length2,
                            std::int64_t cursor2, std::int64_t samples);
RunStatus Crossfade(WaveFile& first, std::int64_t cursor1, WaveFile& second, std::int64_t cursor2,
                    std::int64_t samples, bool linear, WaveFile& output, Progress& progress,
                    UserInterface& ui);

// The record of tool codes 10 "Fade In" and 11 "Fade Out": time in ms (int32), linear flag (int16), level
// in dB (int16), a zero int32.
class FadeDescriptor final : public ToolDescriptor {
 public:
  explicit FadeDescriptor(ToolCode code, std::int32_t timeMs = 1000, bool linear = true,
                          std::int16_t levelDb = -96)
      : code_(code), timeMs_(timeMs), linear_(linear), levelDb_(levelDb) {}
  ToolCode Code() const override { return code_; }
  std::string Name() const override { return ToolName(code_); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override;

 private:
  ToolCode code_;
  std::int32_t timeMs_;
  bool linear_;
  std::int16_t levelDb_;
};

}  // namespace velt
