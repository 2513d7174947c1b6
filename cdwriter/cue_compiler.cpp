/*
 * Compiles a cue sheet line by line into a CompiledDisc: tracks, cue points with frame addresses,
 * and extents that map runs of disc frames to a source file's bytes or to silence.
 * CueSheetCompiler keeps the parse state (current file, open track, commands already given,
 * pending pregap and postgap, running address). Each Compile handler checks a command's placement
 * and syntax, then moves the address on through AdvanceData, AdvanceSilence and AddPoint. Data
 * between two INDEX times of a file is placed when the later INDEX arrives, and a file's tail when
 * the next FILE or Finish closes it. The first failure records a CueError and empties the disc,
 * and every later Compile or Finish returns false.
 */
#include "cdwriter/cue_compiler.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "cdwriter/cd_source_file.h"
#include "cdwriter/cdwriter_texts.h"
#include "core/texts.h"

namespace velt::cd {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Strips blanks and line-end characters from both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Splits on spaces and tabs only, so a quoted name holding blanks comes out as several words;
// CompileFile parses the name from the raw line instead.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at]))
      ++at;
    const std::size_t begin = at;
    while (at < line.size() && !IsBlank(line[at]))
      ++at;
    if (at > begin) words.push_back(line.substr(begin, at - begin));
  }
  return words;
}

// A number of decimal digits only, or -1; values past 9999 saturate (they fail every range check).
int Number(std::string_view word) {
  if (word.empty()) return -1;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    value = std::min(value * 10 + (c - '0'), 10000);
  }
  return value;
}

std::optional<CueFileType> FileTypeFromWord(std::string_view word) {
  if (word == "BINARY") return CueFileType::Binary;
  if (word == "MOTOROLA") return CueFileType::Motorola;
  if (word == "WAVE") return CueFileType::Wave;
  if (word == "AIFF") return CueFileType::Aiff;
  return std::nullopt;
}

struct ModeWord {
  std::string_view word;
  CueTrackMode mode;
  int blockSize;
};
// CDG counts as Audio but with 2448-byte blocks, so it is not plain audio: WAVE and AIFF files
// refuse it, and its files must hold a whole number of blocks.
constexpr ModeWord kModeWords[] = {
    {"AUDIO", CueTrackMode::Audio, 2352},      {"CDG", CueTrackMode::Audio, 2448},
    {"MODE1/2048", CueTrackMode::Mode1, 2048}, {"MODE1/2352", CueTrackMode::Mode1, 2352},
    {"MODE2/2336", CueTrackMode::Mode2, 2336}, {"MODE2/2352", CueTrackMode::Mode2, 2352},
    {"CDI/2336", CueTrackMode::CdI, 2336},     {"CDI/2352", CueTrackMode::CdI, 2352},
};

// Letters are valid only at positions 0 to 4: "AB12C3456789" passes, "AB123C456789" fails at its
// C.
bool IsrcCharactersValid(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const bool digit = c >= '0' && c <= '9';
    const bool capital = c >= 'A' && c <= 'Z';
    if (!digit && !(capital && i < 5)) return false;
  }
  return true;
}

// An empty name, an absolute name or an empty base is returned as given; otherwise one slash joins
// them, so "disc" and "a.wav" give "disc/a.wav".
std::string Resolve(const std::string& base, std::string_view name) {
  if (name.empty() || name.front() == '/' || base.empty()) return std::string(name);
  return base + (base.back() == '/' ? "" : "/") + std::string(name);
}

}  // namespace

std::string CueError::Text() const {
  return fmt::sprintf(text::kCueErrorInTrack, track, message);
}

// The first point stored for the track is its start: index 0 when a pause point was added,
// otherwise its first INDEX. A track with no point falls back to the disc's end.
int CompiledDisc::TrackStart(std::size_t i) const {
  const int number = tracks.at(i).number;
  for (const CuePoint& p : points) {
    if (p.track == number) return p.address;
  }
  return endAddress;
}

int CompiledDisc::TrackIndexOne(std::size_t i) const {
  const int number = tracks.at(i).number;
  for (const CuePoint& p : points) {
    if (p.track == number && p.index == 1) return p.address;
  }
  return TrackStart(i);
}

// The end of a track is the start of the next track, so the next track's pause counts within this
// track's span.
int CompiledDisc::TrackEnd(std::size_t i) const {
  return i + 1 < tracks.size() ? TrackStart(i + 1) : endAddress;
}

// Clips each extent to [from, to). Example: an extent at address 100 of 50 frames, clipped from
// 120, skips 20 × kAudioBlockSize = 47040 bytes of its file and keeps 30 frames; silence extents
// keep file -1 and zero bytes.
std::vector<DiscExtent> CompiledDisc::ExtentsBetween(int from, int to) const {
  std::vector<DiscExtent> out;
  for (const DiscExtent& e : extents) {
    const int begin = std::max(from, e.address);
    const int end = std::min(to, e.address + e.frames);
    if (begin >= end) continue;
    DiscExtent piece = e;
    piece.address = begin;
    piece.frames = end - begin;
    if (e.file >= 0) {
      const std::int64_t skipped = std::int64_t{begin - e.address} * kAudioBlockSize;
      piece.fileOffset = e.fileOffset + skipped;
      piece.bytes =
          std::clamp<std::int64_t>(e.bytes - skipped, 0, std::int64_t{piece.frames} * kAudioBlockSize);
    }
    out.push_back(piece);
  }
  return out;
}

// True for a disc with no tracks, since all_of holds over an empty range.
bool CompiledDisc::IsAudioDisc() const {
  return std::all_of(tracks.begin(), tracks.end(), [](const CompiledTrack& t) {
    return t.mode == CueTrackMode::Audio && t.blockSize == kAudioBlockSize;
  });
}

CueSheetCompiler::CueSheetCompiler(std::string baseFolder) : baseFolder_(std::move(baseFolder)) {}

// Records the message with the current track and line, discards the partial disc, and returns
// false so that handlers can return Fail(...) directly.
bool CueSheetCompiler::Fail(std::string_view message) {
  failed_ = true;
  error_ = CueError{std::string(message), errorTrack_, line_};
  disc_ = CompiledDisc{};
  return false;
}

bool CueSheetCompiler::Compile(std::string_view rawLine) {
  if (failed_ || finished_) return false;
  ++line_;
  const std::string_view line = Trim(rawLine);
  const std::vector<std::string_view> words = Words(line);
  // Errors name the open track, or else the number the next track would take.
  errorTrack_ = trackOpen_ ? trackNumber_ : lastTrack_ + 1;
  // Only an exact "REM" word marks a comment; a line starting with "REMARK" is an unknown command.
  if (words.empty() || words[0] == "REM") return true;
  const std::string_view keyword = words[0];
  if (keyword == "FILE") return CompileFile(words, line);
  if (keyword == "TRACK") return CompileTrack(words);
  if (keyword == "ISRC") return CompileIsrc(words);
  if (keyword == "PREGAP") return CompilePregap(words);
  if (keyword == "INDEX") return CompileIndex(words);
  if (keyword == "POSTGAP") return CompilePostgap(words);
  return Fail(text::kUnknownCueCommand);
}

// Places the bytes at the current address as an extent of the most recently added file, starting
// where that file's placed data ends.
bool CueSheetCompiler::AdvanceData(std::int64_t frames, std::int64_t bytes) {
  if (frames <= 0) return true;
  disc_.extents.push_back(DiscExtent{static_cast<int>(address_), static_cast<int>(frames),
                                     static_cast<int>(disc_.files.size()) - 1, fileConsumed_, bytes});
  address_ += frames;
  fileConsumed_ += bytes;
  fileRemaining_ -= bytes;
  // The limit also counts kTrackOnePause, the pause before the first track.
  if (address_ + kTrackOnePause >= kMsfLimit) return Fail(text::kDiscTooLong);
  return true;
}

bool CueSheetCompiler::AdvanceSilence(std::int64_t frames) {
  if (frames <= 0) return true;
  disc_.extents.push_back(DiscExtent{static_cast<int>(address_), static_cast<int>(frames), -1, 0, 0});
  address_ += frames;
  if (address_ + kTrackOnePause >= kMsfLimit) return Fail(text::kDiscTooLong);
  return true;
}

bool CueSheetCompiler::AddPoint(int track, int index, std::string_view overflowMessage) {
  if (disc_.points.size() >= static_cast<std::size_t>(kMaxCuePoints)) return Fail(overflowMessage);
  disc_.points.push_back(CuePoint{track, index, static_cast<int>(address_)});
  return true;
}

// Places the rest of the current file and then any pending postgap. For plain audio, a partial
// last frame is rounded up: 10000 bytes over 2352 gives 5 frames. Other modes must divide exactly.
bool CueSheetCompiler::CloseFile() {
  const bool plainAudio = trackMode_ == CueTrackMode::Audio && trackBlockSize_ == kAudioBlockSize;
  if (!plainAudio && fileRemaining_ % dataBlockSize_ != 0) return Fail(text::kNotBlockMultiple);
  const std::int64_t frames = (fileRemaining_ + dataBlockSize_ - 1) / dataBlockSize_;
  if (!AdvanceData(frames, fileRemaining_)) return false;
  if (!AdvanceSilence(pendingPostgap_)) return false;
  pendingPostgap_ = 0;
  return true;
}

bool CueSheetCompiler::CompileFile(const std::vector<std::string_view>& words, std::string_view line) {
  // A FILE line always reports against the number of the next track.
  errorTrack_ = lastTrack_ + 1;
  // Before a second file is accepted, the first must have a track, and that track must have
  // started.
  if (fileGiven_) {
    if (trackOpen_ && !TrackStarted()) return Fail(text::kNoStartingIndex);
    if (!trackOpen_) return Fail(text::kNoTracksInFile);
  }
  // Keyword, name, type; a quoted name runs to the closing quote and may hold blanks.
  std::string_view rest = Trim(line.substr(words[0].size()));
  std::string_view name;
  if (!rest.empty() && rest.front() == '"') {
    // After a quoted name, any text must be separated by a blank: FILE "a b.wav"WAVE fails.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return Fail(text::kIllegalFileSyntax);
    name = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && !IsBlank(rest.front())) return Fail(text::kIllegalFileSyntax);
  } else {
    const std::vector<std::string_view> parts = Words(rest);
    if (parts.empty()) return Fail(text::kIllegalFileSyntax);
    name = parts[0];
    rest = rest.substr(name.size());
  }
  const std::vector<std::string_view> typeWords = Words(rest);
  // Exactly one type word must follow the name.
  if (name.empty() || typeWords.size() != 1) return Fail(text::kIllegalFileSyntax);
  const std::optional<CueFileType> type = FileTypeFromWord(typeWords[0]);
  if (!type) return Fail(text::kIllegalFileType);

  const std::string path = Resolve(baseFolder_, name);
  CdSourceInfo info;
  switch (InspectCdSource(path, *type, info)) {
    case SourceProblem::None:
      break;
    case SourceProblem::CannotOpen:
      return Fail(fmt::sprintf(text::kCouldntOpenFile, path));
    case SourceProblem::InvalidWave:
      return Fail(text::kInvalidWave);
    case SourceProblem::InvalidAiff:
      return Fail(text::kInvalidAiff);
  }
  if (info.dataLength == 0) return Fail(text::kFileHasNoData);
  // The previous file is closed only after the new one is validated, and before the new entry is
  // pushed, because AdvanceData takes the file index from the last entry in files.
  if (fileGiven_ && !CloseFile()) return false;

  disc_.files.push_back(CueFileEntry{std::string(name), path, *type, info.dataLength, info.dataOffset});
  disc_.totalDataBytes += info.dataLength;
  fileGiven_ = true;
  trackOpen_ = false;
  indexGiven_ = false;
  fileRemaining_ = info.dataLength;
  fileConsumed_ = 0;
  // -1 marks a file with no INDEX yet; CompileIndex and CompileTrack test for it.
  fileLastTime_ = -1;
  return true;
}

bool CueSheetCompiler::CompileTrack(const std::vector<std::string_view>& words) {
  const int number = words.size() > 1 ? Number(words[1]) : -1;
  // An in-range number is used in the error itself, so the message names the track being declared.
  errorTrack_ = number >= 1 && number <= kMaxTracks ? number : lastTrack_ + 1;
  if (!fileGiven_) return Fail(text::kNoFile);
  if (trackOpen_ && !TrackStarted()) return Fail(text::kNoStartingIndex);
  if (words.size() != 3 || number < 0) return Fail(text::kIllegalTrackSyntax);
  if (number < 1 || number > kMaxTracks) return Fail(text::kIllegalTrackNumber);
  // The first track may take any number from 1 to kMaxTracks; each later one must be the next
  // integer.
  if (lastTrack_ != 0 && number != lastTrack_ + 1) return Fail(text::kTracksNotSequential);
  const auto mode = std::find_if(std::begin(kModeWords), std::end(kModeWords),
                                 [&](const ModeWord& m) { return m.word == words[2]; });
  if (mode == std::end(kModeWords)) return Fail(text::kIllegalTrackType);
  // files is not empty here, since fileGiven_ was checked above.
  const CueFileType fileType = disc_.files.back().type;
  const bool plainAudio = mode->mode == CueTrackMode::Audio && mode->blockSize == kAudioBlockSize;
  if ((fileType == CueFileType::Wave || fileType == CueFileType::Aiff) && !plainAudio) {
    return Fail(text::kIllegalTrackTypeInWave);
  }

  trackOpen_ = true;
  indexGiven_ = isrcGiven_ = pregapGiven_ = postgapGiven_ = false;
  lastIndex_ = -1;
  trackNumber_ = number;
  trackMode_ = mode->mode;
  trackBlockSize_ = mode->blockSize;
  lastTrack_ = number;
  disc_.tracks.push_back(
      CompiledTrack{number, mode->mode, mode->blockSize, {}, static_cast<int>(disc_.files.size()) - 1});
  // Data flowing before the track's first INDEX still belongs to the previous track; the block size
  // changes only there.
  if (fileLastTime_ < 0) {
    dataBlockSize_ = trackBlockSize_;
  }
  return true;
}

bool CueSheetCompiler::CompileIsrc(const std::vector<std::string_view>& words) {
  if (isrcGiven_) return Fail(text::kMultipleIsrc);
  // ISRC is allowed only inside a track, before its first INDEX.
  if (!trackOpen_ || indexGiven_) return Fail(text::kIllegalIsrcPlacement);
  if (words.size() != 2) return Fail(text::kIllegalIsrcSyntax);
  if (words[1].size() != 12) return Fail(text::kIsrcLength);
  if (!IsrcCharactersValid(words[1])) return Fail(text::kIsrcCharacters);
  disc_.tracks.back().isrc = std::string(words[1]);
  isrcGiven_ = true;
  return true;
}

bool CueSheetCompiler::CompilePregap(const std::vector<std::string_view>& words) {
  if (pregapGiven_) return Fail(text::kMultiplePregap);
  if (!trackOpen_ || indexGiven_) return Fail(text::kIllegalPregapPlacement);
  const std::optional<Msf> time = words.size() == 2 ? ParseMsf(words[1]) : std::nullopt;
  if (!time) return Fail(text::kIllegalPregapSyntax);
  if (!InCueLimits(*time)) return Fail(text::kIllegalMsf);
  pendingPregap_ += MsfToFrames(*time);
  pregapGiven_ = true;
  return true;
}

bool CueSheetCompiler::CompilePostgap(const std::vector<std::string_view>& words) {
  if (postgapGiven_) return Fail(text::kMultiplePostgap);
  // POSTGAP is allowed only after the track's first INDEX, and no INDEX may follow it.
  if (!trackOpen_ || !indexGiven_) return Fail(text::kIllegalPostgapPlacement);
  const std::optional<Msf> time = words.size() == 2 ? ParseMsf(words[1]) : std::nullopt;
  if (!time) return Fail(text::kIllegalPostgapSyntax);
  if (!InCueLimits(*time)) return Fail(text::kIllegalMsf);
  // Placed after the track's data: when the file closes, or where the next track of the same file
  // begins.
  pendingPostgap_ = MsfToFrames(*time);
  postgapGiven_ = true;
  return true;
}

bool CueSheetCompiler::CompileIndex(const std::vector<std::string_view>& words) {
  if (!trackOpen_) return Fail(text::kNoTrack);
  if (postgapGiven_) return Fail(text::kIllegalIndexPlacement);
  const int index = words.size() == 3 ? Number(words[1]) : -1;
  const std::optional<Msf> time = words.size() == 3 ? ParseMsf(words[2]) : std::nullopt;
  if (index < 0 || !time) return Fail(text::kIllegalIndexSyntax);
  // The index number must be from 0 to 99.
  if (index >= 100) return Fail(text::kIllegalIndexNumber);
  if (!InCueLimits(*time)) return Fail(text::kIllegalMsf);
  const int at = MsfToFrames(*time);
  const bool firstOfTrack = !indexGiven_;
  const bool firstOfFile = fileLastTime_ < 0;
  if (firstOfTrack) {
    if (index != 0 && index != 1) return Fail(text::kFirstIndex);
  } else if (index != lastIndex_ + 1) {
    return Fail(text::kIndexesNotSequential);
  }
  if (firstOfFile) {
    if (at != 0) return Fail(text::kFirstIndexOfFile);
  } else if (at <= fileLastTime_) {
    return Fail(text::kIndexTimesNotAscending);
  }
  // Frames since the file's previous INDEX, counted at the block size in force, which is still the
  // previous track's on a new track's first INDEX. Example: 00:02:00 (150 frames) to 00:04:00
  // (300) at 2352 bytes gives 150 frames and 352800 bytes.
  const std::int64_t frames = firstOfFile ? 0 : at - fileLastTime_;
  const std::int64_t bytes = frames * dataBlockSize_;
  // Leaves at least one byte of the file for the new index; an INDEX exactly at the end fails too.
  if (bytes >= fileRemaining_) return Fail(text::kIndexBeyondEnd);

  // The data since the file's last INDEX goes on the disc first (the previous track's, when this
  // is a new track's first INDEX), then a postgap that track left pending.
  if (!AdvanceData(frames, bytes)) return false;
  if (firstOfTrack) {
    if (!AdvanceSilence(pendingPostgap_)) return false;
    pendingPostgap_ = 0;
    // The new block size takes effect only after the previous track's data has been placed.
    dataBlockSize_ = trackBlockSize_;
  }
  // A PREGAP with no INDEX 00 still gets an index 0 point at the start of its silence, and INDEX
  // 00 gets one even with no PREGAP.
  if (pendingPregap_ > 0 || index == 0) {
    // Index 0 marks the start of the pause; the pause itself is silence.
    if (!AddPoint(trackNumber_, 0, text::kTooManyCuePoints)) return false;
    if (!AdvanceSilence(pendingPregap_)) return false;
    pendingPregap_ = 0;
  }
  // Index 1 or higher is placed after any silence, so it marks where the track's data begins.
  if (index != 0 && !AddPoint(trackNumber_, index, text::kTooManyCuePoints)) return false;
  indexGiven_ = true;
  lastIndex_ = index;
  fileLastTime_ = at;
  return true;
}

// Checks that the last track started, closes the last file, and then adds the lead-out point;
// closing first puts the file's tail and any postgap before the lead-out address.
bool CueSheetCompiler::Finish() {
  if (failed_ || finished_) return false;
  errorTrack_ = trackOpen_ ? trackNumber_ : lastTrack_ + 1;
  if (!fileGiven_) return Fail(text::kNoFile);
  if (!trackOpen_) return Fail(text::kNoTracksInFile);
  if (!TrackStarted()) return Fail(text::kNoStartingIndex);
  if (!CloseFile()) return false;
  if (!AddPoint(kLeadOutTrack, 1, text::kCuePointsExceeded)) return false;
  disc_.trackCount = static_cast<int>(disc_.tracks.size());
  disc_.pointCount = static_cast<int>(disc_.points.size());
  disc_.endAddress = static_cast<int>(address_);
  finished_ = true;
  return true;
}

// Stops at the first failing line; Finish is not run after a failure. On any failure the disc is
// emptied and error filled in; baseFolder resolves relative FILE names.
bool CompileCueSheet(std::span<const std::string> lines, CompiledDisc& disc, CueError& error,
                     const std::string& baseFolder) {
  CueSheetCompiler compiler(baseFolder);
  for (const std::string& line : lines) {
    if (!compiler.Compile(line)) break;
  }
  if (compiler.failed() || !compiler.Finish()) {
    error = compiler.Error();
    disc = CompiledDisc{};
    return false;
  }
  disc = compiler.TakeResult();
  return true;
}

// Renders each CueTrack to cue sheet text through CueSheetLines, then compiles those lines with
// CompileCueSheet's default base folder.
bool CompileTracks(std::span<const CueTrack> tracks, CompiledDisc& disc, CueError& error) {
  std::vector<std::string> lines;
  for (const CueTrack& track : tracks) {
    for (std::string& line : CueSheetLines(track))
      lines.push_back(std::move(line));
  }
  return CompileCueSheet(lines, disc, error);
}

}  // namespace velt::cd
