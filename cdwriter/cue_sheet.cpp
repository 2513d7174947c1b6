/*
 * Turns one playlist track record into its cue-sheet lines: the file type and track mode become
 * the language's keywords, and FILE, TRACK, ISRC, PREGAP, INDEX and POSTGAP lines are emitted in
 * the order the compiler expects them. Every track gets its own FILE line.
 */
#include "cdwriter/cue_sheet.h"

#include <fmt/format.h>

#include "cdwriter/msf.h"

namespace velt::cd {

std::string_view FileTypeWord(CueFileType type) {
  switch (type) {
    case CueFileType::Binary:
      return "BINARY";
    case CueFileType::Motorola:
      return "MOTOROLA";
    case CueFileType::Wave:
      return "WAVE";
    case CueFileType::Aiff:
      return "AIFF";
  }
  // Reached only for a value outside the four enumerators; BINARY is the fallback.
  return "BINARY";
}

std::string MainModeWord(CueTrackMode mode, int blockSize) {
  switch (mode) {
    case CueTrackMode::Audio:
      // The audio mode carries no block size in its word: 2448 gives CDG, and any other size gives
      // AUDIO.
      return blockSize == kAudioWithSubcodeBlockSize ? "CDG" : "AUDIO";
    case CueTrackMode::Mode1:
      return fmt::format("MODE1/{}", blockSize);
    case CueTrackMode::Mode2:
      return fmt::format("MODE2/{}", blockSize);
    case CueTrackMode::CdI:
      return fmt::format("CDI/{}", blockSize);
  }
  // Fallback for a mode value outside the enumeration.
  return "AUDIO";
}

std::vector<std::string> CueSheetLines(const CueTrack& track) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("FILE \"{}\" {}", track.path, FileTypeWord(track.fileType)));
  lines.push_back(fmt::format("TRACK {} {}", track.number, MainModeWord(track.mode, track.blockSize)));
  // The precision cuts the code to at most 12 characters.
  if (track.isrc) lines.push_back(fmt::format("ISRC {:.12}", *track.isrc));
  if (track.pregap != 0) lines.push_back("PREGAP " + FormatMsfShort(FramesToMsf(track.pregap)));
  // Each track's file starts the track, so index 1 always lies at the file's time 00:00:00.
  lines.push_back("INDEX 01 00:00:00");
  if (track.postgap != 0) lines.push_back("POSTGAP " + FormatMsfShort(FramesToMsf(track.postgap)));
  return lines;
}

}  // namespace velt::cd
