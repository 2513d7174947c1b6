// Texts of DeClick and DeDurev, spelled exactly as the system shows them.
#pragma once

namespace velt::text {

inline constexpr const char* kOutOfMemoryRestart = "Out of memory. Please restart VELT and try again.";
inline constexpr const char* kTooShortToInitialise =
    "The input file is too short for a correct initialization of the algorithm";
inline constexpr const char* kNumericalError = "Numerical error. Please contact the technical support.";

// Failures of the command line's own making.
inline constexpr const char* kEngineChannels =
    "The soundfile has another number of channels than the engine was made for.";
// A fmt placeholder: the run fills it with the name the version file could not be moved to,
// passing it through fmt::runtime because the format is not a compile-time string.
inline constexpr const char* kCannotKeepVersion = "The version cannot be kept as {}.";
inline constexpr const char* kDestinationNotLikeSource =
    "The destination file has another format than the source file; the range cannot be written into it.";

// The DeClick dialog's checks, in the order they are made.
inline constexpr const char* kBadSmoothing = "The smoothing factor must be in the range <0,5>.";
// The "\n" splits the refusal into two lines of the dialog.
inline constexpr const char* kBadThreshold =
    "Bad value for threshold parameter.\nIt has to be in <3,10> range.";
inline constexpr const char* kBadPostfiltering =
    "Bad value for prefiltering factor.\nIt has to be in <0,2> range.";
inline constexpr const char* kBadMaxAlarmLength =
    "Bad value for maximum length of detection alarms.\nIt has to be an integer in <1,100> range.";

// DeDurev.
inline constexpr const char* kWarningCaption = "VELT - Warning";
// Asked as an OK/Cancel question under kWarningCaption; any answer but OK ends the DeDurev run as
// cancelled, before anything is written.
inline constexpr const char* kAlarmBlocksTooLarge =
    "Some of the marked blocks (bit no. 1 or 3) are too large (they exceed declared maximum length of detection "
    "alarms). If you proceed they will be trimmed.";
// A refusal, not a question: when the scan flags a manual block longer than the largest allowed,
// the run stops before the engine starts.
inline constexpr const char* kManualBlocksTooLarge =
    "Some of the blocks selected in the manual editing mode (bits no 2/4) are too large - the maximum allowable "
    "size of such blocks is 1500.";
// Shown after the missing path and ": ", once for each of source, destination and detection file,
// and the first missing one ends the run.
inline constexpr const char* kFileDoesNotExist = "The specified file does not exist.";
inline constexpr const char* kScanningFile = "Scanning file";

// The versions a DeDurev range run offers, as the comparison window names them.
inline constexpr const char* kVersionOriginal = "&Original";
// The ampersand in each version and choice name marks the letter that selects it, so the strings
// must keep it where it stands.
inline constexpr const char* kVersionBefore = "&Before processing";
inline constexpr const char* kVersionAfter = "After &processing";
inline constexpr const char* kVersionAfterLeft = "After processing (&left)";
inline constexpr const char* kVersionAfterRight = "After processing (&right)";

// "Large blocks" choices.
inline constexpr const char* kLargeBoth = "Bot&h";
// These name the four large-block choices whose availability LargeBlockChoices holds as both,
// left, right and none.
inline constexpr const char* kLargeLeft = "&Left";
inline constexpr const char* kLargeRight = "&Right";
inline constexpr const char* kLargeNone = "&None";

}  // namespace velt::text
