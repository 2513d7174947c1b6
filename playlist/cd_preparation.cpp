/*
 * Checks a playlist for the disc in a fixed order and turns it into cue tracks and a disc length.
 * PrepareCd measures every entry, takes the converter's CD-format copy in place of an entry that
 * is not in CD format and measures that copy instead, then checks lengths and the track count, and
 * finally counts frames through GapFrames and DiscFrames.
 */
#include "playlist/cd_preparation.h"

#include <fmt/printf.h>

#include <cmath>
#include <filesystem>

#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/msf.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "playlist/playlist_texts.h"

namespace velt {

namespace {

constexpr int kMinTrackSeconds = 4;
constexpr int kMaxCdTracks = 99;

// All four fields must match; a 44100 Hz stereo file at 24 bits still counts as not in CD format.
bool IsCdFormat(const WaveHeader& h) {
  return h.formatTag == WaveHeader::kFormatPcm && h.samplesPerSec == 44100 && h.channels == 2 &&
         h.bitsPerSample == 16;
}

struct Measured {
  WaveHeader header;
  std::int64_t seconds = 0;
  std::int64_t dataBytes = 0;
};

bool Measure(const std::string& path, UserInterface& ui, Measured& out) {
  WaveFile file(&ui);
  if (!file.Open(path, kOpenRead)) return false;
  out.header = file.Header();
  // Never below 1, even for a file whose duration comes out as 0.
  out.seconds = std::max<std::int64_t>(1, file.Duration());
  out.dataBytes = file.Header().dataSize;
  return true;
}

}  // namespace

// Rounds to the nearest frame: at 75 frames a second, 0.5 s gives 37.5, which lround makes 38.
int GapFrames(double seconds) {
  return static_cast<int>(std::lround(seconds * cd::kFramesPerSecond));
}

std::int64_t DiscFrames(std::span<const std::int64_t> dataBytes, std::span<const int> pauses) {
  std::int64_t frames = cd::kTrackOnePause;
  for (std::size_t i = 0; i < dataBytes.size(); ++i) {
    // The first track's entry in pauses is never read, because the disc's own pause already stands
    // in frames; a missing pause counts as none.
    if (i > 0 && i < pauses.size()) frames += pauses[i];
    // Rounds up to whole frames, so one byte past a full frame costs one more frame.
    frames += (dataBytes[i] + cd::kBytesPerFrame - 1) / cd::kBytesPerFrame;
  }
  return frames;
}

std::optional<CdPlan> PrepareCd(const COrlixDoc& doc, UserInterface& ui, CdFormatConverter* converter,
                                cd::StageProgress* progress) {
  if (doc.Count() == 0) {
    ui.Error(text::kPlaylistEmpty);
    return std::nullopt;
  }
  CdPlan plan;
  std::vector<std::string> paths;
  // One slot per entry, filled in order; after a conversion it describes the copy, so the later
  // checks and sizes see what actually goes on the disc.
  std::vector<Measured> measured(static_cast<std::size_t>(doc.Count()));
  NoProgress none;
  // Conversions still need a StageProgress when the caller gives none; this one reports into
  // nothing.
  cd::UnnamedStages quiet(none);
  for (int i = 0; i < doc.Count(); ++i) {
    const CWaveFileInfo& e = doc.Entry(i);
    Measured& m = measured[static_cast<std::size_t>(i)];
    if (!Measure(e.path, ui, m)) return std::nullopt;
    std::string path = e.path;
    if (!IsCdFormat(m.header)) {
      if (!converter) {
        ui.Error(fmt::sprintf(text::kNotCdFormat, i + 1, ShownTitle(e), e.path));
        return std::nullopt;
      }
      const std::optional<std::string> converted =
          converter->Convert(e, i + 1, doc.Count(), progress ? *progress : quiet);
      if (!converted) return std::nullopt;
      plan.copies.push_back({i + 1, e.path, *converted});
      // Measured again so the header, seconds and data size are the copy's, not the source's.
      if (!Measure(*converted, ui, m)) return std::nullopt;
      path = *converted;
    }
    paths.push_back(std::move(path));
  }
  // The length check runs only after every entry has been measured and converted, so one failing
  // entry does not leave the others unconverted halfway.
  for (int i = 0; i < doc.Count(); ++i) {
    const CWaveFileInfo& e = doc.Entry(i);
    if (measured[static_cast<std::size_t>(i)].seconds < kMinTrackSeconds) {
      ui.Error(fmt::sprintf(text::kShorterThan4Seconds, i + 1, ShownTitle(e), e.path));
      return std::nullopt;
    }
  }
  if (doc.Count() > kMaxCdTracks) {
    ui.Error(text::kTooManyTracks);
    return std::nullopt;
  }

  std::vector<std::int64_t> dataBytes;
  std::vector<int> pauses;
  for (int i = 0; i < doc.Count(); ++i) {
    cd::CueTrack track;
    track.path = paths[static_cast<std::size_t>(i)];
    track.fileType = cd::CueFileType::Wave;
    track.number = i + 1;
    // A track's pause comes from the gap of the entry before it; the last entry's gap is never
    // used.
    track.pregap = i == 0 ? 0 : GapFrames(doc.Entry(i - 1).gap);
    plan.tracks.push_back(track);
    dataBytes.push_back(measured[static_cast<std::size_t>(i)].dataBytes);
    pauses.push_back(track.pregap);
  }
  plan.discFrames = DiscFrames(dataBytes, pauses);
  // Strictly greater: a disc of exactly 74 minutes passes without a warning.
  plan.overLength = plan.discFrames > kCdMinutesWarning * cd::kFramesPerMinute;
  if (plan.overLength) ui.Warning(text::kOver74Minutes);
  return plan;
}

}  // namespace velt
