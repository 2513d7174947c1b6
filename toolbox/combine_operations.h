// Compare, Mix, Split and Unite, which read one or two soundfiles and write new ones, and Smart Mute,
// which silences a block in place between two short linear fades. Files are opened by the caller (inputs
// for reading, outputs new and empty), all with convert8 off; 8- and 16-bit samples follow the integer
// arithmetic of the operations, wider ones the same formulas in float (toolbox/pcm_samples.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/run_status.h"
#include "core/wave_header.h"

namespace velt {

class Progress;
class UserInterface;
class WaveFile;

namespace text {
inline constexpr const char* kCompareChannels =
    "The file type mismatch. The source file and the destination file differ in the number of channels.";
inline constexpr const char* kCompareResolution =
    "The file type mismatch. The source file and the destination file differ in the sampling resolution.";
inline constexpr const char* kCompareFrequency =
    "The file type mismatch. The source file and the destination file differ in the sampling frequency.";
inline constexpr const char* kSelectCompare = "Select the two soundfiles you want to compare.";
inline constexpr const char* kSelectMix = "Select the two soundfiles you want to mix.";
inline constexpr const char* kSelectUnite = "Select the soundfiles you want to unite.";
inline constexpr const char* kMixChannels = "Input files differ in the number of channels.";
inline constexpr const char* kMixResolution = "Input files differ in the sampling resolution.";
inline constexpr const char* kMixOutputName =
    "The name of the output file must be different from the names of the input files.";
inline constexpr const char* kSplitStereo = "The input file must be  stereo.";
inline constexpr const char* kSplitOutputInput =
    "The names of both output files must be different from the name of the input file.";
inline constexpr const char* kSplitOutputsDiffer = "The names of the output files must be different.";
inline constexpr const char* kUniteLeftMono = "Both input files must be  mono.";
inline constexpr const char* kUniteRightMono = "Both input files must be mono.";
inline constexpr const char* kUniteResolution = "The input files differ in the sampling resolution";
inline constexpr const char* kUniteOutputLeft =
    "The name of the output file must be different from the name of the input file (left channel).";
inline constexpr const char* kUniteOutputRight =
    "The name of the output file must be different from the name of the input file (right channel).";
inline constexpr const char* kSmartMuteNoBlock = "Select block before using this function.";
inline constexpr const char* kNoZeroLeft = "Cannot find a zero value to the left of the selected block.";
inline constexpr const char* kNoZeroRight = "Cannot find a zero value to the right of the selected block.";
inline constexpr const char* kNoZeroEither =
    "Cannot find a zero value to the right and to the right of the selected block.";
}  // namespace text

inline constexpr std::int64_t kCompareBlockFrames = 12288;
inline constexpr std::int64_t kCombineBlockFrames = 8192;
inline constexpr std::int64_t kSmartMuteChunkSamples = 32768;

// The refusal of Compare for these formats, or nullptr.
const char* CompareRefusal(const WaveHeader& source, const WaveHeader& destination);
// Source minus destination over the shorter length, wrapping around (no limiting).
RunStatus Compare(WaveFile& source, WaveFile& destination, WaveFile& output, Progress& progress,
                  UserInterface& ui);

const char* MixRefusal(const WaveHeader& first, const WaveHeader& second);
// The output's format: the shorter input's (the first's when the lengths are equal).
WaveHeader MixFormat(WaveFile& first, WaveFile& second);
// balance p in 0..100: weights (100 - p) / 100 and p / 100; an inverted input counts negative.
RunStatus Mix(WaveFile& first, WaveFile& second, int balance, bool invertFirst, bool invertSecond,
              WaveFile& output, Progress& progress, UserInterface& ui);

RunStatus Split(WaveFile& source, WaveFile& left, WaveFile& right, Progress& progress, UserInterface& ui);
// The refusal of Unite for these inputs, or nullptr.
const char* UniteRefusal(const WaveHeader& left, const WaveHeader& right);
WaveHeader UniteFormat(WaveFile& left, WaveFile& right);
RunStatus Unite(WaveFile& left, WaveFile& right, WaveFile& output, Progress& progress, UserInterface& ui);

struct SmartMuteParameters {
  std::int32_t blockStart = 0;  // first sample of the block
  std::int32_t blockEnd = 0;    // sample after the block
  std::int32_t fadeLength = 0;  // samples
  std::int32_t channel = 2;     // 0 left, 1 right, 2 both
};
// fs x fadeMs / 1000, limited to half the block.
std::int32_t SmartMuteFadeLength(std::int64_t samplesPerSec, std::int64_t fadeMs, std::int64_t blockLength);
// Moves the block edges outward to the nearest zero crossings of the channel. Reports which side found
// none (the block then keeps that edge) and returns false when a side failed.
bool AdjustBlockToZeroCrossings(WaveFile& file, SmartMuteParameters& block, UserInterface& ui);
// The frames an undo must keep: [blockStart - fadeLength, blockEnd + fadeLength] within the file.
void SmartMuteRange(const SmartMuteParameters& p, std::int64_t length, std::int64_t& first,
                    std::int64_t& last);
RunStatus SmartMute(WaveFile& file, const SmartMuteParameters& p, Progress& progress, UserInterface& ui);

}  // namespace velt
