// The texts of playing and recording, spelled exactly as the system shows them.
#pragma once

namespace velt::text {

inline constexpr const char* kNoPlayingDevice = "No playing device available.";
inline constexpr const char* kNoRecordingDevice = "No recording device available.";
inline constexpr const char* kAlreadyAtEnd = "Already at the end of the file.";
inline constexpr const char* kAlreadyAtBeginning = "Already at the beginning of the file.";
inline constexpr const char* kIndicateMixFiles =
    "Indicate the source and destination soundfiles prior to using 'Play mix'.";
inline constexpr const char* kNotCompatible =
    "The soundfiles are not compatible (they differ in the number of channels, sampling frequency or "
    "sampling resolution).";
inline constexpr const char* kInvalidRate = "Value for sampling frequency is not valid.";
// Play back inside the recorder with fewer than 100 frames after the play counter.
inline constexpr const char* kNothingToPlayBack =
    "Nothing to play back: the play counter is at the end of the file.";
inline constexpr const char* kRecordFileExists =
    "File with this filename already exists. Do you want to overwrite it or modify its contents?";

}  // namespace velt::text
