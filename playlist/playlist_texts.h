// The playlist manager's own texts, spelled exactly as the program shows them.
#pragma once

namespace velt::text {

// The first %s is the file's name and the second its path in brackets: the command test expects
// "Cannot find file a.wav (" followed by the full path.
inline constexpr const char* kCannotFindFile =
    "Cannot find file %s (%s).\n File will be removed from the list.";
inline constexpr const char* kPlaylistEmpty = "The playlist is empty.";
// %d is the entry's number counted from 1, followed by its title and its path, as in "Soundfile 2
// - T2 (path)" in the tests.
inline constexpr const char* kNotCdFormat =
    "Soundfile %d - %s (%s) is not in CD format (44kHz stereo, 16 bits per sample).";
inline constexpr const char* kShorterThan4Seconds =
    "Playing time of soundfile %d - %s (%s) is shorter than 4 seconds. CD track must be at least 4 seconds long.";
inline constexpr const char* kTooManyTracks = "The maximum number of tracks on a CD can be 99.";
// This is a warning and not an error, so the CD plan is still made when it is shown.
inline constexpr const char* kOver74Minutes = "Warning! Total disc time exceeds 74 minutes.";
// The same text answers a gap that is not a number at all, such as "abc" in the command test.
inline constexpr const char* kGapRange = "Gap must be a value between 0 and 30 second.";
inline constexpr const char* kPlaylistExtension = ".orx";
inline constexpr const char* kDefaultPlaylistName = "NewList";

// This program's own texts.
inline constexpr const char* kPlaylistUnreadable = "The playlist %s cannot be read: %s.";

}  // namespace velt::text
