// Texts of the processing-run frame, spelled exactly as the system shows them ("succesfully",
// "dedection" included).
#pragma once

namespace velt::text {

// Each report text opens with this or kInterrupted in its %s; a line that begins with the tests'
// expected text depends on this exact spelling.
inline constexpr const char* kCompleted = "Processing completed succesfully.";
inline constexpr const char* kInterrupted = "Processing interrupted by user.";
// printf-style: %s takes the completion text, then the sample count, minutes, seconds, the ratio
// with one decimal in four places, and the intervention count; \r separates the lines.
inline constexpr const char* kRestorationReport =
    "%s Processing time for %u samples = %d min.  %d sec.\rProcessing time / play time ratio = %4.1f.\r"
    "Number of interventions: %d.";
// Like the restoration report without the interventions line, and its sample count is %d instead
// of %u.
inline constexpr const char* kNoiseReductionReport =
    "%s Processing time for %d samples = %d min.  %d sec.\rProcessing time / play time ratio = %4.1f.";

inline constexpr const char* kSelectSource = "Select the source soundfile due to restore.";
inline constexpr const char* kTemporarySource = "Cannot restore a temporary file. Save the file first.";
inline constexpr const char* kTooShort = "The soundfile is too short for restoration.";
// Asked as a question: going on means the result is written short.
inline constexpr const char* kFreeSpace =
    "The free disk space is too small - the file will be truncated. Continue?";
inline constexpr const char* kErrorClosingFiles = "Error while closing files.";
inline constexpr const char* kNotEnoughMemory = "Not enough memory - close some windows and try again.";
inline constexpr const char* kInvalidLocalTime = "Invalid value for the local processing time.";
inline constexpr const char* kLocalProcessing = "Local processing: ";
inline constexpr const char* kOutputEqualsInput =
    "The name of the output file must be different from the name of the input file.";
// The run session's own refusals.
inline constexpr const char* kStretchNeedsDestination =
    "A preview or test run writes its stretch into a soundfile of its own; name one.";
// The {} take their arguments in order; here the single {} is the detection file's name.
inline constexpr const char* kDetectionIsASoundfile =
    "The detection file {} is the source or the destination; name a detection file of its own.";
inline constexpr const char* kNoRanges = "{} processes whole files only; it takes no range.";
inline constexpr const char* kNoInPlace =
    "{} writes its result into a new soundfile; it does not change a file in place.";
// In order: the block's first and last frame, the file, and its frame count.
inline constexpr const char* kRangeOutside = "The block {}..{} does not lie within {}, which has {} frames.";
inline constexpr const char* kReplaceNamed =
    "The file {} already exists. Do you want to replace it with the result?";
inline constexpr const char* kReplaceNamedDetection =
    "The detection file {} already exists; the marks in it would be lost. Do you want to replace it?";
// Around "VELT does not support files larger than 2.1 GB.": the tool, the size and what became of it.
inline constexpr const char* kResultTooLarge =
    "{}: the result would take about {} bytes. {} Nothing was written; process a shorter soundfile.";
inline constexpr const char* kToolNarrowOnly =
    "{}: {} samples; {} reads 8- and 16-bit files only. Nothing was written. 'velt convert --bits 16' makes a "
    "16-bit copy it can read.";
// The {} names the result that was written but not recorded.
inline constexpr const char* kNotRegistered =
    "The result {} was written, but the soundtree could not record it (see above); 'velt refresh' brings the "
    "soundtree in line with its folder.";

// The Process variants offer kButtonProcess as a further answer; the other two offer only
// Overwrite, Copy missing and Cancel.
inline constexpr const char* kDestinationLengthProcess =
    "The destination file already exists, but its length is different than the length of the source file. "
    "You may process the file as it is, overwrite it with a copy of the source file or only copy the missing bit?";
inline constexpr const char* kDestinationLength =
    "The destination file already exists, but its length is different than the length of the source file. "
    "Would you like to overwrite it with a copy of the source file or only copy the missing bit?";
inline constexpr const char* kDetectionLengthProcess =
    "The dedection file already exists, but its length is different than the length of the source file. "
    "You may process the file as it is, fill it with zero values or only add the missing bit.";
inline constexpr const char* kDetectionLength =
    "The detection file already exists, but its length is different than the length of the source file. "
    "Would you like to overwrite it with zero values or only copy the missing bit?";

// In each button caption the & marks the letter used as its keyboard shortcut.
inline constexpr const char* kButtonProcess = "&Process";
inline constexpr const char* kButtonOverwrite = "&Overwrite the file";
inline constexpr const char* kButtonCopyMissing = "Copy the &missing part";
inline constexpr const char* kButtonCancel = "&Cancel";

}  // namespace velt::text
