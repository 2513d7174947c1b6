// The cue-sheet compiler: checks each line of a cue sheet the moment it is given and compiles the
// sheet into the tables that drive disc-at-once writing.
//
// - the file table: which file supplies which bytes (name, type, data length, data offset);
// - the cue-point table: where each track and index starts, as disc addresses (frames; the first frame
//   of the program area is 0, track 1's two-second pause starts at -150), ending with the lead-out
//   point (track 170, index 1);
// - the disc extents: the whole layout from -150 to the lead-out as runs of silence and of file data,
//   which the TOC and image writers turn into files that agree with the cue points to the frame.
//
// The first failed rule ends the compilation: the tables are dropped and Error() holds the message with
// the number of the track being compiled. The compiler opens each FILE once to check it (quietly; the
// message is the compiler's). Memory grows with the number of lines only. Not thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cdwriter/cue_sheet.h"
#include "cdwriter/msf.h"

namespace velt::cd {

inline constexpr int kMaxCuePoints = 1000;
inline constexpr int kMaxTracks = 99;

struct CueFileEntry {
  std::string name;  // as the cue sheet gives it
  std::string path;  // where it was opened (relative names resolved against the base folder)
  CueFileType type = CueFileType::Wave;
  std::int64_t dataLength = 0;  // bytes
  std::int64_t dataOffset = 0;  // bytes from the start of the file
};

struct CuePoint {
  int track = 0;  // 1..99, or 170 for the lead-out
  int index = 0;  // 0..99
  int address = 0;
  bool operator==(const CuePoint&) const = default;
};

struct CompiledTrack {
  int number = 0;
  CueTrackMode mode = CueTrackMode::Audio;
  int blockSize = kAudioBlockSize;
  std::string isrc;  // empty when none
  int file = 0;      // index into the file table
};

// A run of the disc layout: silence (file < 0) or bytes of a file's audio. A data run's bytes may end
// inside its last frame (a file that is not a whole number of frames); the rest of that frame is zeros.
struct DiscExtent {
  int address = 0;
  int frames = 0;
  int file = -1;
  std::int64_t fileOffset = 0;  // from the start of the file's audio
  std::int64_t bytes = 0;
};

struct CompiledDisc {
  std::vector<CueFileEntry> files;
  std::vector<CuePoint> points;
  std::vector<CompiledTrack> tracks;
  std::vector<DiscExtent> extents;
  int trackCount = 0;
  int pointCount = 0;
  std::int64_t totalDataBytes = 0;
  int endAddress = 0;  // the lead-out's address

  // The first cue point of a track (its index 0 when it has one), its index 1, and the address where
  // the next track (or the lead-out) starts; i is the track's place in `tracks`.
  int TrackStart(std::size_t i) const;
  int TrackIndexOne(std::size_t i) const;
  int TrackEnd(std::size_t i) const;
  // The extents cut to the addresses [from, to); a data extent cut inside keeps its file offset in step.
  std::vector<DiscExtent> ExtentsBetween(int from, int to) const;
  // Every track plain 2352-byte audio: what a TOC or a BIN image of this program can hold.
  bool IsAudioDisc() const;
};

struct CueError {
  std::string message;  // the rule's text
  int track = 0;        // the track being compiled
  int line = 0;         // 1-based number of the offending line
  // "Track %d: %s".
  std::string Text() const;
};

class CueSheetCompiler {
 public:
  // Relative file names are resolved against baseFolder (empty: the working folder).
  explicit CueSheetCompiler(std::string baseFolder = {});

  // Checks and compiles one line; false once a rule has failed. Blank lines and REM comments pass.
  bool Compile(std::string_view line);
  // Closes the last file and records the lead-out; false when a rule fails.
  bool Finish();

  bool failed() const { return failed_; }
  const CueError& Error() const { return error_; }
  const CompiledDisc& Result() const { return disc_; }
  CompiledDisc TakeResult() { return std::move(disc_); }

 private:
  bool Fail(std::string_view message);
  bool CompileFile(const std::vector<std::string_view>& words, std::string_view line);
  bool CompileTrack(const std::vector<std::string_view>& words);
  bool CompileIsrc(const std::vector<std::string_view>& words);
  bool CompilePregap(const std::vector<std::string_view>& words);
  bool CompileIndex(const std::vector<std::string_view>& words);
  bool CompilePostgap(const std::vector<std::string_view>& words);
  // The open file's remaining bytes go on the disc, then a pending postgap.
  bool CloseFile();
  bool AddPoint(int track, int index, std::string_view overflowMessage);
  bool AdvanceData(std::int64_t frames, std::int64_t bytes);
  bool AdvanceSilence(std::int64_t frames);
  bool TrackStarted() const { return lastIndex_ >= 1; }

  std::string baseFolder_;
  CompiledDisc disc_;
  CueError error_;
  bool failed_ = false;
  bool finished_ = false;
  int line_ = 0;

  // The six flags.
  bool fileGiven_ = false;
  bool trackOpen_ = false;
  bool indexGiven_ = false;
  bool isrcGiven_ = false;
  bool pregapGiven_ = false;
  bool postgapGiven_ = false;

  std::int64_t fileRemaining_ = 0;       // bytes of the open file not yet on the disc
  std::int64_t fileConsumed_ = 0;        // bytes of it already on the disc
  int fileLastTime_ = -1;                // frame of the file's last INDEX, -1 before its first
  int dataBlockSize_ = kAudioBlockSize;  // block size of the track whose data is flowing
  int trackNumber_ = 0;
  CueTrackMode trackMode_ = CueTrackMode::Audio;
  int trackBlockSize_ = kAudioBlockSize;
  int lastTrack_ = 0;
  int lastIndex_ = -1;
  std::int64_t address_ = -kTrackOnePause;
  std::int64_t pendingPregap_ = kTrackOnePause;  // the pause before track 1
  std::int64_t pendingPostgap_ = 0;
  int errorTrack_ = 0;
};

// Compiles the lines in order and finishes; on failure returns false with *error filled.
bool CompileCueSheet(std::span<const std::string> lines, CompiledDisc& disc, CueError& error,
                     const std::string& baseFolder = {});
// The cue sheet of the tracks (CueSheetLines of each, in order), compiled.
bool CompileTracks(std::span<const CueTrack> tracks, CompiledDisc& disc, CueError& error);

}  // namespace velt::cd
