/*
 * Reads audio tracks of a drive or disc image through libcdio-paranoia and writes each track to
 * its own CD-format WAVE file. ReadTracks opens the drive and picks and checks the tracks, summing
 * their sectors for progress. It takes one block buffer and sets the paranoia mode, then reads
 * each track sector by sector into the buffer, writing it out and reporting progress whenever the
 * buffer is full and at the end of the track. Every return path leaves libcdio's log handler
 * restored, the drive closed and the paranoia state freed through RAII.
 */
#include "cdwriter/track_reader.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/msf.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"

namespace velt::cd {

namespace {

// The number of 16-bit values in one sector, counting both channels.
constexpr int kSamplesPerSector = kBytesPerFrame / 2;

// libcdio logs through one process-wide handler; a reader that must not print swaps in a quiet one
// for the length of a run.
class QuietCdio {
 public:
  // The installed handler drops every message; the destructor puts the previous handler back, so
  // it must outlive every libcdio call of the run.
  QuietCdio() : previous_(cdio_log_set_handler([](cdio_log_level_t, const char*) {})) {}
  ~QuietCdio() { cdio_log_set_handler(previous_); }

 private:
  cdio_log_handler_t previous_;
};

// Deleters that let unique_ptr close the drive and free the paranoia state on every return path.
struct DriveCloser {
  void operator()(cdrom_drive_t* d) const { cdio_cddap_close(d); }
};
struct ParanoiaFreer {
  void operator()(cdrom_paranoia_t* p) const { cdio_paranoia_free(p); }
};

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // A path that cannot be stat'ed, such as a device name that does not exist as a file, counts as
  // not a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Paranoia's progress callback is not used; progress comes from the sector count instead.
void NoCallback(long, paranoia_cb_mode_t) {}

}  // namespace

std::string TrackFileName(const std::string& baseName, int track) {
  std::string base = baseName;
  // The suffix is lowercased only for the comparison, so the base keeps its own case. Numbers take
  // at least two digits: 7 gives "07" and 100 gives "100".
  if (base.size() >= 4) {
    std::string tail = base.substr(base.size() - 4);
    for (char& c : tail)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".wav") base.resize(base.size() - 4);
  }
  return fmt::format("{}{:02}.wav", base, track);
}

RunStatus ReadTracks(const ReadOptions& options, UserInterface& ui, StageProgress& progress,
                     std::vector<std::string>* written) {
  QuietCdio quiet;
  char* messages = nullptr;
  std::unique_ptr<cdrom_drive_t, DriveCloser> drive(
      options.source.empty() ? cdio_cddap_find_a_cdrom(CDDA_MESSAGE_LOGIT, &messages)
                             : cdio_cddap_identify(options.source.c_str(), CDDA_MESSAGE_LOGIT, &messages));
  // The messages libcdio collected while finding the drive are freed unread.
  if (messages) cdio_cddap_free_messages(messages);
  if (!drive) {
    ui.Error(fmt::sprintf(text::kNoReader, options.source));
    return RunStatus::Failed;
  }
  cdio_cddap_verbose_set(drive.get(), CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
  if (cdio_cddap_open(drive.get()) != 0) {
    ui.Error(fmt::sprintf(text::kNoReader, options.source));
    return RunStatus::Failed;
  }
  // A regular file is a disc image, whose samples are little-endian; setting bigendianp to 0 stops
  // the reader from guessing the byte order from the audio.
  if (IsRegularFile(options.source)) drive->bigendianp = 0;

  const int first = cdio_get_first_track_num(drive->p_cdio);
  const int count = cdio_cddap_tracks(drive.get());
  std::vector<int> tracks = options.tracks;
  // Without a track list, every audio track from first to first + count - 1 is taken.
  if (tracks.empty()) {
    for (int t = first; t < first + count; ++t) {
      if (cdio_cddap_track_audiop(drive.get(), static_cast<track_t>(t)) == 1) tracks.push_back(t);
    }
  }
  std::int64_t totalSectors = 0;
  for (int t : tracks) {
    // Every chosen track, whether given or found, must lie within the disc's range and be audio,
    // or the run fails before any file is written.
    if (t < first || t >= first + count ||
        cdio_cddap_track_audiop(drive.get(), static_cast<track_t>(t)) != 1) {
      ui.Error(fmt::sprintf(text::kNoAudioTrack, t));
      return RunStatus::Failed;
    }
    // A track's sectors run inclusively from its first to its last sector: sectors 0 to 149 count
    // as 150.
    totalSectors += cdio_cddap_track_lastsector(drive.get(), static_cast<track_t>(t)) -
                    cdio_cddap_track_firstsector(drive.get(), static_cast<track_t>(t)) + 1;
  }

  std::vector<std::int16_t> block;
  try {
    // One buffer holds kReadBlockFrames sectors for the whole run; failing to get it ends the run
    // with OutOfMemory.
    block.resize(static_cast<std::size_t>(kReadBlockFrames) * kSamplesPerSector);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  std::unique_ptr<cdrom_paranoia_t, ParanoiaFreer> paranoia(cdio_paranoia_init(drive.get()));
  // The XOR clears the PARANOIA_MODE_NEVERSKIP bit from PARANOIA_MODE_FULL; PARANOIA_MODE_DISABLE
  // reads without verification.
  cdio_paranoia_modeset(paranoia.get(), options.paranoia ? PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP
                                                         : PARANOIA_MODE_DISABLE);

  std::int64_t sectorsDone = 0;
  for (int t : tracks) {
    progress.Stage(fmt::sprintf(text::kReadingTrack, t));
    const std::string name = TrackFileName(options.baseName, t);
    if (struct stat st; ::stat(name.c_str(), &st) == 0 &&
                        !AskYes(ui, "read.replace", fmt::sprintf(text::kReplaceFile, name))) {
      // A skipped track's sectors still count as done, so the progress fraction still reaches the
      // right share.
      sectorsDone += cdio_cddap_track_lastsector(drive.get(), static_cast<track_t>(t)) -
                     cdio_cddap_track_firstsector(drive.get(), static_cast<track_t>(t)) + 1;
      continue;
    }
    WaveFile out(&ui);
    if (!out.Open(name, kOpenCreateReadWrite) || !out.SetHeader(WaveHeader::Pcm(2, 44100, 16))) {
      return RunStatus::Failed;
    }
    const lsn_t firstSector = cdio_cddap_track_firstsector(drive.get(), static_cast<track_t>(t));
    const lsn_t lastSector = cdio_cddap_track_lastsector(drive.get(), static_cast<track_t>(t));
    // Paranoia reads sectors in sequence from this seek, one per cdio_paranoia_read call.
    cdio_paranoia_seek(paranoia.get(), firstSector, SEEK_SET);
    std::int64_t inBlock = 0;
    auto flush = [&]() -> RunStatus {
      // The buffered sector count is converted by kSamplesPerFrame into the count WaveFile::Write
      // takes, and a short write is treated as a full disk.
      const std::int64_t frames = inBlock * kSamplesPerFrame;
      if (frames > 0 && out.Write(block.data(), frames) != frames) {
        // The header is finalized before closing, so the part already written stays a readable
        // soundfile.
        out.FlushHeader();
        out.Close();
        return RunStatus::DiskFull;
      }
      inBlock = 0;
      // Progress is reported after every flush as sectors done over all sectors; with no sectors
      // at all it reports 1.0.
      const double fraction =
          totalSectors > 0 ? static_cast<double>(sectorsDone) / static_cast<double>(totalSectors) : 1.0;
      if (progress.Report(fraction) == Flow::Stop) {
        // What was read so far stays, as a proper soundfile.
        out.FlushHeader();
        out.Close();
        return RunStatus::BrokenOff;
      }
      return RunStatus::Done;
    };
    for (lsn_t sector = firstSector; sector <= lastSector; ++sector) {
      // The returned samples belong to paranoia and are copied out at once, before the next read.
      const std::int16_t* samples = cdio_paranoia_read(paranoia.get(), NoCallback);
      if (!samples) {
        ui.Error(fmt::sprintf(text::kReadFailed, t, static_cast<int>(sector)));
        out.FlushHeader();
        out.Close();
        return RunStatus::Failed;
      }
      // Each sector fills the next slot of the buffer, inBlock sectors from its start.
      std::memcpy(block.data() + inBlock * kSamplesPerSector, samples, kBytesPerFrame);
      ++sectorsDone;
      if (++inBlock == kReadBlockFrames) {
        if (const RunStatus status = flush(); status != RunStatus::Done) return status;
      }
    }
    // The last flush writes whatever partial block is left; an empty one only reports progress.
    if (const RunStatus status = flush(); status != RunStatus::Done) return status;
    if (!out.FlushHeader() || !out.Close()) return RunStatus::Failed;
    // A name is recorded only after its file's header and close have succeeded.
    if (written) written->push_back(name);
  }
  return RunStatus::Done;
}

}  // namespace velt::cd
