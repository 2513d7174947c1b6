/*
 * Writes a compiled audio disc as a BIN of raw frames plus a CUE that points at it. BinWriter
 * walks the disc extents from address 0 to the lead-out, copying file bytes or filling silence
 * into one fixed buffer that is flushed a block at a time. ImageCueText then rebuilds the INDEX
 * lines from the cue points, shifted so the image starts at address 0. WriteDiscImage runs the two
 * in that order and removes both files when either step fails.
 */
#include "cdwriter/disc_image.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "cdwriter/cd_source_file.h"
#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/msf.h"
#include "core/buffered_file.h"
#include "core/texts.h"
#include "core/user_interface.h"

namespace velt::cd {

namespace {

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The flag is set for the two big-endian types, MOTOROLA and AIFF.
CdSourceInfo InfoOf(const CueFileEntry& f) {
  return CdSourceInfo{f.dataOffset, f.dataLength,
                      f.type == CueFileType::Motorola || f.type == CueFileType::Aiff};
}

// Streams the program area into the BIN.
class BinWriter {
 public:
  BinWriter(const CompiledDisc& disc, UserInterface& ui, Progress& progress)
      : disc_(disc), ui_(ui), progress_(progress), out_(&ui), reader_(&ui) {}

  RunStatus Run(const std::string& path) {
    try {
      // 448 frames of 2352 bytes, or 1,053,696 bytes, taken once for the whole run.
      buffer_.assign(static_cast<std::size_t>(kImageBlockFrames) * kAudioBlockSize, 0);
    } catch (const std::bad_alloc&) {
      ui_.Error(text::kOutOfMemory);
      return RunStatus::OutOfMemory;
    }
    if (!out_.Open(path, kOpenCreateReadWrite)) return RunStatus::Failed;
    // Progress is measured in frames of the image; the frames before address 0 are cut off by
    // ExtentsBetween(0, ...).
    total_ = disc_.endAddress;
    for (const DiscExtent& e : disc_.ExtentsBetween(0, disc_.endAddress)) {
      const RunStatus status = e.file < 0 ? Silence(e.frames) : Data(e);
      if (status != RunStatus::Done) return status;
    }
    const RunStatus status = Flush();
    if (status != RunStatus::Done) return status;
    return out_.Close() ? RunStatus::Done : RunStatus::Failed;
  }

  // Run leaves the partial BIN closed or half written; the reader is closed before the output is
  // deleted.
  void Abandon() {
    reader_.Close();
    out_.Delete();
  }

 private:
  std::size_t Free() const { return buffer_.size() - used_; }

  // Fills zeros piece by piece up to the buffer's free room, flushing each time it is full. For
  // example, 500 frames into an empty buffer make one flushed block of 448 frames, and 52 frames
  // stay buffered.
  RunStatus Silence(std::int64_t frames) {
    std::int64_t bytes = frames * kAudioBlockSize;
    while (bytes > 0) {
      const auto piece =
          static_cast<std::size_t>(std::min<std::int64_t>(bytes, static_cast<std::int64_t>(Free())));
      std::memset(buffer_.data() + used_, 0, piece);
      used_ += piece;
      bytes -= static_cast<std::int64_t>(piece);
      if (Free() == 0 && Flush() != RunStatus::Done) return status_;
    }
    return RunStatus::Done;
  }

  RunStatus Data(const DiscExtent& e) {
    const CueFileEntry& file = disc_.files[static_cast<std::size_t>(e.file)];
    // Consecutive extents of one file reuse the open reader. openFile_ is reset first, so a failed
    // open leaves no stale file index.
    if (openFile_ != e.file) {
      reader_.Close();
      openFile_ = -1;
      if (!reader_.Open(file.path, InfoOf(file))) return RunStatus::Failed;
      openFile_ = e.file;
    }
    std::int64_t offset = e.fileOffset;
    std::int64_t data = e.bytes;
    // The extent's frames may hold fewer file bytes than frames × 2352. For a 1000-byte tail in
    // one frame, want is 1000 and the remaining 1352 bytes are zeroed.
    std::int64_t bytes = std::int64_t{e.frames} * kAudioBlockSize;
    while (bytes > 0) {
      const std::int64_t piece = std::min<std::int64_t>(bytes, static_cast<std::int64_t>(Free()));
      const std::int64_t want = std::min(piece, data);
      if (want > 0) {
        const std::int64_t got = reader_.Read(offset, buffer_.data() + used_, want);
        if (got < 0) return RunStatus::Failed;
        // A short read means the file no longer holds the bytes counted when the sheet was
        // compiled.
        if (got != want) {
          ui_.Error(fmt::sprintf(text::kSourceChanged, file.path));
          return RunStatus::Failed;
        }
      }
      // The rest of a file's last frame is silence.
      std::memset(buffer_.data() + used_ + want, 0,
                  static_cast<std::size_t>(piece - std::max<std::int64_t>(want, 0)));
      used_ += static_cast<std::size_t>(piece);
      offset += want;
      data -= want;
      bytes -= piece;
      if (Free() == 0 && Flush() != RunStatus::Done) return status_;
    }
    return RunStatus::Done;
  }

  // Every write is a whole number of frames, because each piece and the buffer's size are
  // multiples of 2352. status_ keeps the reason, so Silence and Data can return it.
  RunStatus Flush() {
    if (used_ > 0) {
      const auto size = static_cast<std::int64_t>(used_);
      if (out_.Write(buffer_.data(), size) != size) return status_ = RunStatus::DiskFull;
      written_ += size / kAudioBlockSize;
      used_ = 0;
    }
    // An empty program area reports full progress instead of dividing by zero.
    const double fraction = total_ > 0 ? static_cast<double>(written_) / static_cast<double>(total_) : 1.0;
    if (progress_.Report(fraction) == Flow::Stop) return status_ = RunStatus::BrokenOff;
    return RunStatus::Done;
  }

  const CompiledDisc& disc_;
  UserInterface& ui_;
  Progress& progress_;
  BufferedFile out_;
  CdSourceReader reader_;
  int openFile_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;
  std::int64_t total_ = 0;
  RunStatus status_ = RunStatus::Done;
};

}  // namespace

DiscImagePaths ImagePathsFor(const std::string& name) {
  std::string base = name;
  // Only one lower-case extension is stripped: "disc.BIN" gives "disc.BIN.bin".
  if (EndsWith(base, ".bin") || EndsWith(base, ".cue")) base.resize(base.size() - 4);
  return DiscImagePaths{base + ".bin", base + ".cue"};
}

std::string ImageCueText(const CompiledDisc& disc, const std::string& binName) {
  std::string out = "REM Disc image written by orlix\n";
  out += fmt::format("FILE \"{}\" BINARY\n", binName);
  for (std::size_t t = 0; t < disc.tracks.size(); ++t) {
    const CompiledTrack& track = disc.tracks[t];
    out += fmt::format("  TRACK {:02} AUDIO\n", track.number);
    if (!track.isrc.empty()) out += fmt::format("    ISRC {}\n", track.isrc);
    // The image starts at address 0: track 1's own pause lies before it, a longer one shows as index 0.
    if (t == 0 && disc.TrackIndexOne(t) > 0) out += "    INDEX 00 00:00:00\n";
    for (const CuePoint& p : disc.points) {
      // Skips points before the image's start, such as track 1's index 0 at -150.
      if (p.track != track.number || p.address < 0) continue;
      out += fmt::format("    INDEX {:02} {}\n", p.index, FormatMsf(FramesToMsf(p.address)));
    }
  }
  return out;
}

RunStatus WriteDiscImage(const CompiledDisc& disc, const DiscImagePaths& paths, UserInterface& ui,
                         Progress& progress) {
  if (!disc.IsAudioDisc()) {
    ui.Error(text::kOnlyAudioTracks);
    return RunStatus::Failed;
  }
  const std::string binName = std::filesystem::path(paths.bin).filename().string();
  // The name is written between quotes on the FILE line, so a quote in it would break that line.
  if (binName.find('"') != std::string::npos) {
    ui.Error(fmt::sprintf(text::kImageNameInCue, binName));
    return RunStatus::Failed;
  }
  BinWriter bin(disc, ui, progress);
  const RunStatus status = bin.Run(paths.bin);
  if (status != RunStatus::Done) {
    bin.Abandon();
    return status;
  }
  const std::string cue = ImageCueText(disc, binName);
  BufferedFile file(&ui);
  const auto size = static_cast<std::int64_t>(cue.size());
  const bool written = file.Open(paths.cue, kOpenCreateReadWrite) && file.Write(cue.data(), size) == size;
  if (!written || !file.Close()) {
    file.Delete();
    // The BIN is already closed by Run, so it is reopened only to delete it.
    BufferedFile binFile;
    if (binFile.Open(paths.bin, kOpenRead)) binFile.Delete();
    return RunStatus::DiskFull;
  }
  return RunStatus::Done;
}

}  // namespace velt::cd
