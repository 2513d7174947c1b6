// The file layer's own texts, spelled exactly as the system shows them ("occured" included).
// Templates with "%s" take the file's path.
#pragma once

namespace velt::text {

inline constexpr const char* kCouldntOpenFile = "Couldn't open a file %s.";
inline constexpr const char* kFileTooLarge = "VELT does not support files larger than 2.1 GB.";
inline constexpr const char* kErrorClosing = "Error occured while closing the file %s.";
inline constexpr const char* kErrorReading = "Error occured while reading the file %s.";
inline constexpr const char* kErrorWriting = "Error occured while writing the file %s.";
inline constexpr const char* kCouldntReadHeader = "Couldn't read the header of the file";
// A transfer cut short, opened for reading: {path}, the frames there, the frames promised.
inline constexpr const char* kCutShort =
    "{0} is cut short: its data chunk promises {2} frames but the file holds {1}. Velt reads those {1} "
    "frames and opens the file only for reading.";
inline constexpr const char* kCannotGetFileInformation = "Cannot get file information.";
inline constexpr const char* kOutOfMemory = "Out of memory.";
inline constexpr const char* kDiskFull = "Disk full.";
inline constexpr const char* kAdditionalRiffData =
    "Soundfile %s contains additional RIFF data. Continuing will delete this information without "
    "possibility to undo it. Are you sure you want to continue?";

// Detection files and the Find-bits search.
inline constexpr const char* kSelectActiveBits = "Select active bits.";
inline constexpr const char* kEndOfFile = "End of the file.";
inline constexpr const char* kBeginningOfFile = "Beginning of the file.";
inline constexpr const char* kCouldntFindBits = "Couldn't find selected number of bits in this direction.";

}  // namespace velt::text
