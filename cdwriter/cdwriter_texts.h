// The CD writer's own texts, spelled exactly as the program shows them.
#pragma once

namespace velt::text {

// Checking and compiling a cue sheet.
inline constexpr const char* kNoStartingIndex = "No starting INDEX was defined for the previous track!";
// Raised when a FILE command or the end of the sheet arrives while the previous FILE has no TRACK.
inline constexpr const char* kNoTracksInFile = "No TRACKS were defined for the previous file!";
inline constexpr const char* kIllegalFileSyntax = "Illegal FILE command syntax!";
inline constexpr const char* kIllegalFileType = "Illegal filetype specified!";
// Raised when InspectCdSource rejects a WAVE file: wrong fmt chunk size, or not PCM stereo 44100
// Hz 16-bit.
inline constexpr const char* kInvalidWave = "WAVE file is invalid or not CDROM compatible!";
// Raised when an AIFF file lacks a matching COMM chunk or a fitting SSND chunk.
inline constexpr const char* kInvalidAiff = "AIFF file is invalid or not CDROM compatible!";
// Raised for a source whose audio length is zero bytes.
inline constexpr const char* kFileHasNoData = "File contains no data!";
// Raised when a file closes with remaining bytes that do not divide by the data block size; AUDIO
// tracks of 2352-byte frames are exempt.
inline constexpr const char* kNotBlockMultiple =
    "Previous file is not a multiple of the specified block size!";
inline constexpr const char* kNoFile = "No FILE has been specified!";
inline constexpr const char* kIllegalTrackSyntax = "Illegal TRACK command syntax!";
inline constexpr const char* kIllegalTrackNumber = "Illegal track number specified!";
inline constexpr const char* kTracksNotSequential = "Track numbers are not in sequential order!";
inline constexpr const char* kIllegalTrackType = "Illegal track type specified!";
// Raised for any track type in a WAVE or AIFF file other than AUDIO with 2352-byte frames, CDG
// included.
inline constexpr const char* kIllegalTrackTypeInWave = "Illegal track type defined in WAVE/AIFF file!";
inline constexpr const char* kMultipleIsrc = "Multiple ISRC commands are not allowed!";
inline constexpr const char* kIllegalIsrcPlacement = "Illegal ISRC command placement!";
inline constexpr const char* kIllegalIsrcSyntax = "Illegal ISRC command syntax!";
// Counted in bytes of the word after ISRC.
inline constexpr const char* kIsrcLength = "ISRC must be 12 characters in length!";
// Digits are allowed anywhere, capital letters only in the first five places.
inline constexpr const char* kIsrcCharacters = "ISRC contains illegal character(s)!";
inline constexpr const char* kMultiplePregap = "Multiple PREGAP commands are not allowed!";
inline constexpr const char* kIllegalPregapPlacement = "Illegal PREGAP command placement!";
inline constexpr const char* kIllegalPregapSyntax = "Illegal PREGAP command syntax!";
// Raised for a time that parses but fails InCueLimits.
inline constexpr const char* kIllegalMsf = "Illegal MM:SS:FF value specified!";
inline constexpr const char* kNoTrack = "No TRACK has been specified!";
inline constexpr const char* kIllegalIndexPlacement = "Illegal INDEX command placement!";
inline constexpr const char* kIllegalIndexSyntax = "Illegal INDEX command syntax!";
inline constexpr const char* kIllegalIndexNumber = "Illegal INDEX number specified!";
inline constexpr const char* kFirstIndex = "First INDEX must be 0 or 1";
// Raised because each file's first INDEX must be at time zero.
inline constexpr const char* kFirstIndexOfFile = "First INDEX of file does not start at 00:00:00";
inline constexpr const char* kIndexesNotSequential = "INDEX numbers are not in sequential order!";
inline constexpr const char* kIndexTimesNotAscending = "INDEX times are not in ascending order!";
// Raised when an INDEX time would use up or pass all of the file's remaining bytes.
inline constexpr const char* kIndexBeyondEnd = "INDEX time is beyond the end-of-file!";
// Raised when a track or pause point would exceed kMaxCuePoints; the lead-out point added at the
// end uses the next text instead.
inline constexpr const char* kTooManyCuePoints = "Too many cuepoints!";
inline constexpr const char* kCuePointsExceeded = "Maximum number of cuepoints has been exceeded";
inline constexpr const char* kMultiplePostgap = "Multiple POSTGAP commands are not allowed!";
inline constexpr const char* kIllegalPostgapPlacement = "Illegal POSTGAP command placement!";
inline constexpr const char* kIllegalPostgapSyntax = "Illegal POSTGAP command syntax!";
// Not among the compiler's original texts: a command word it does not know, and a layout whose
// addresses would no longer fit the disc's time code.
inline constexpr const char* kUnknownCueCommand = "Unknown command in the cue sheet!";
// Raised when the running address plus kTrackOnePause reaches kMsfLimit.
inline constexpr const char* kDiscTooLong = "The disc is longer than 99:59:74!";
// Reported with the number of the track being compiled.
inline constexpr const char* kCueErrorInTrack = "Track %d: %s";

// Writing a compiled disc as a TOC file or a BIN/CUE image (texts of this program's own).
inline constexpr const char* kOnlyAudioTracks =
    "Only audio tracks of 2352-byte frames can be written to a TOC file or a disc image.";
// Takes one file path.
inline constexpr const char* kRawLittleEndianForToc =
    "cdrdao cannot read the little-endian raw file %s; give it as a WAVE file.";
inline constexpr const char* kCannotLink = "Cannot make the link %s to %s.";
inline constexpr const char* kImageNameInCue = "The image name %s cannot be written into a cue sheet.";
// Takes one file path.
inline constexpr const char* kSourceChanged = "The file %s is shorter than when the cue sheet was compiled.";

// The device side.
inline constexpr const char* kNoRecorder = "Unable to find a known CD-Recorder device!";
inline constexpr const char* kWritingLeadIn = "Writing lead-in track";
// Filled with the track number read from cdrdao's "Writing track" line.
inline constexpr const char* kWritingTrack = "Writing track #%d";
inline constexpr const char* kWritingLeadOut = "Writing lead-out track";
inline constexpr const char* kWriteCompleted = "Write to CD successfully completed.";
// Takes two integers: a file number and a file count.
inline constexpr const char* kConvertingFile = "Converting file %d of %d";
inline constexpr const char* kReadingTrack = "Reading track #%d";
// This program's own texts for the tools it runs and the drives it reads.
inline constexpr const char* kCannotStart = "Cannot start %s: %s.";
// Filled with cdrdao's last ERROR line, without its prefix.
inline constexpr const char* kRecorderSays = "cdrdao: %s";
// Shown when cdrdao did not both exit with status 0 and report that it finished, and printed no
// no-device mark.
inline constexpr const char* kWriteFailed = "Writing to the CD failed.";
inline constexpr const char* kNoReader = "Unable to find a CD drive or disc image %s!";
inline constexpr const char* kNoAudioTrack = "Track %d is not an audio track of this disc.";
// Takes two integers: a track number and a sector number.
inline constexpr const char* kReadFailed = "Track %d could not be read at sector %d.";
inline constexpr const char* kReplaceFile = "The file %s already exists. Do you want to replace it?";

}  // namespace velt::text
