// Scale, Maximize, Mute and Reverse: in-place operations over a range of frames of a soundfile opened
// read/write with convert8 off, and ReverseFile, which writes a reversed copy. 8- and 16-bit samples go
// through the integer arithmetic of the operations; 24-bit, 32-bit and float ones are taken as float in
// 16-bit units and keep their resolution (toolbox/pcm_samples.h).
// Ranges are first .. last, both included. Each reads and writes every chunk once, in pieces of
// whole chunks of about a quarter of a megabyte, reports progress once per piece and stops at a Break with
// the pieces done kept. The caller saves the range for undo first (core/edit_file.h). Messages go through the
// UserInterface.
#pragma once

#include <cstdint>
#include <optional>

#include "core/run_status.h"

namespace velt {

class BufferedFile;
class Progress;
class UserInterface;
class WaveFile;

namespace text {
inline constexpr const char* kScaleEntire = "Are you sure you want to scale the entire soundfile?";
inline constexpr const char* kMaximizeEntire = "Are you sure you want to maximize the entire soundfile?";
inline constexpr const char* kMuteEntire = "Are you sure you want to mute the entire soundfile?";
inline constexpr const char* kReverseEntire = "Are you sure you want to reverse the entire soundfile?";
inline constexpr const char* kWholeFileCaption = "VaziVur";
inline constexpr const char* kScalingFactorPositive = "The scaling factor must be positive.";
inline constexpr const char* kAlreadyMaximal =
    "Cannot scale the soundfile - the maximum values have been already attained.";
inline constexpr const char* kReverseDetectionToo = "Do you want to reverse the detection file as well?";
inline constexpr const char* kEightOrSixteenBits =
    "%s: this operation works on 8-, 16-, 24- and 32-bit PCM and 32-bit float soundfiles.";
}  // namespace text

inline constexpr std::int64_t kScaleChunkFrames = 12288;
inline constexpr std::int64_t kPeakChunkFrames = 16384;
inline constexpr std::int64_t kMuteChunkFrames = 1024;
inline constexpr std::int64_t kReverseBufferBytes = 49152;
inline constexpr std::int64_t kReverseFileBlockFrames = 16384;
// The operations read and write whole chunks of theirs at a time, as many as fill this many bytes: few
// calls, and a piece small enough to stay in the processor's cache from its read to its write.
inline constexpr std::int64_t kLevelIoBytes = 1 << 18;

// Whether the file holds samples the operations take; otherwise reports kEightOrSixteenBits.
bool CheckLevelFormat(WaveFile& file, UserInterface& ui);

// Every sample x becomes truncate(factor x) limited to the format's range.
RunStatus ScaleRange(WaveFile& file, std::int64_t first, std::int64_t last, double factor, Progress& progress,
                     UserInterface& ui);
// The largest absolute sample value over the range, all channels (in 16-bit units); nullopt when it
// cannot be read.
std::optional<double> FindPeak(WaveFile& file, std::int64_t first, std::int64_t last);
// "&Find maximum gain": 128 / peak (8-bit) or 32767 / peak (16-bit and wider), a peak of 0 counting as 1.
double MaximumGain(double peak, int bits);
// Scales the range up to the full level (127 / peak for 8-bit, 32767 / peak for 16-bit). Reports
// kAlreadyMaximal and changes nothing when the peak is above 32766.
RunStatus Maximize(WaveFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                   UserInterface& ui);
RunStatus MuteRange(WaveFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                    UserInterface& ui);
// Reverses the frame order of the range of a soundfile (convert8 off) or a detection file.
RunStatus ReverseRange(BufferedFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                       UserInterface& ui);
// The source's frames in reverse order, appended to an open, empty destination of the same format.
// 0 done, 1 broken off, 255 failure.
int ReverseFile(WaveFile& source, WaveFile& destination, Progress& progress);

}  // namespace velt
