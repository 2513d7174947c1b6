/*
 * Turns a compiled audio disc into the text of a cdrdao TOC file and writes it to disk. MakeToc
 * works only in memory: it first decides, for each input file, the name cdrdao will be given (the
 * file itself or a symbolic link beside the TOC) and where its audio starts. It then walks the
 * tracks and writes each one's pause, audio pieces, silences and further indexes from the disc's
 * extents and cue points. WriteToc calls MakeToc, creates the links before writing the TOC, and
 * removes the TOC again if it could not be written in full.
 */
#include "cdwriter/toc_writer.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cdwriter/cdwriter_texts.h"
#include "cdwriter/msf.h"
#include "core/buffered_file.h"
#include "core/user_interface.h"

namespace velt::cd {

namespace {

// AUDIOFILE offsets and lengths and SILENCE lengths are all given in these 4-byte samples, not in
// bytes.
constexpr int kBytesPerSample = 4;  // one stereo 16-bit sample frame

bool EndsWithWav(const std::string& name) {
  // The suffix test ignores case; names shorter than four characters never match.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav";
}

// A TOC string carries no quote and no control character.
bool FitsTocString(const std::string& name) {
  // DEL (0x7F) is refused along with the characters below 0x20.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // When the path cannot be made absolute it is used as given; otherwise "." and ".." segments are
  // folded away.
  return ec ? path : full.lexically_normal().string();
}

std::string Samples(std::int64_t bytes) {
  // The division truncates, so a trailing partial sample is dropped: 2353 bytes give 588 samples.
  return std::to_string(bytes / kBytesPerSample);
}

}  // namespace

// Nothing on disk is touched here; the links are only listed in the result. problem must point to
// a string, since each failure writes to it.
std::optional<TocFile> MakeToc(const CompiledDisc& disc, const std::string& tocPath, std::string* problem) {
  if (!disc.IsAudioDisc()) {
    *problem = text::kOnlyAudioTracks;
    return std::nullopt;
  }
  TocFile toc;
  const std::filesystem::path tocFile(tocPath);
  const std::string stem = tocFile.stem().string();

  // How cdrdao will be given each file.
  std::vector<std::string> names;
  std::vector<std::int64_t> byteOffsets;  // where the audio starts, for raw files
  // names and byteOffsets are indexed by file position, the same index a DiscExtent carries in its
  // file field.
  for (std::size_t i = 0; i < disc.files.size(); ++i) {
    const CueFileEntry& f = disc.files[i];
    if (f.type == CueFileType::Binary) {
      *problem = fmt::sprintf(text::kRawLittleEndianForToc, f.path);
      return std::nullopt;
    }
    const bool wave = f.type == CueFileType::Wave;
    const std::string full = Absolute(f.path);
    std::string name = full;
    // A link is needed when the ".wav" suffix disagrees with the file's type (a WAVE file under
    // another name, or raw audio named ".wav") or when the path holds a character a TOC string
    // cannot carry. For the third file of "disc.toc" the link is "disc_03.wav" or "disc_03.raw".
    if (EndsWithWav(full) != wave || !FitsTocString(full)) {
      const std::string link =
          (tocFile.parent_path() / fmt::format("{}_{:02}{}", stem, i + 1, wave ? ".wav" : ".raw")).string();
      toc.links.emplace_back(link, full);
      name = link;
      // The link lives in the TOC's directory, so a quote or control character in that directory
      // makes linking useless as well.
      if (!FitsTocString(name)) {
        *problem = fmt::sprintf(text::kCannotLink, link, full);
        return std::nullopt;
      }
    }
    names.push_back(name);
    // cdrdao finds the audio of a WAVE file itself; raw audio starts where the compiler found it.
    byteOffsets.push_back(wave ? 0 : f.dataOffset);
  }

  std::string& out = toc.text;
  out += "// Disc layout written by orlix.\n";
  out += "CD_DA\n";
  for (std::size_t t = 0; t < disc.tracks.size(); ++t) {
    const CompiledTrack& track = disc.tracks[t];
    // cdrdao keeps the two-second pause before track 1 itself; the TOC starts at address 0.
    const int start = t == 0 ? 0 : disc.TrackStart(t);
    const int indexOne = disc.TrackIndexOne(t);
    const int end = disc.TrackEnd(t);
    out += fmt::format("\n// Track {}\nTRACK AUDIO\n", track.number);
    if (!track.isrc.empty()) out += fmt::format("ISRC \"{}\"\n", track.isrc);

    // silentPause holds when every piece of the pause is silence (a negative file index); it is
    // also true for an empty pause, which the indexOne > start test below excludes.
    const std::vector<DiscExtent> before = disc.ExtentsBetween(start, indexOne);
    const bool silentPause =
        std::all_of(before.begin(), before.end(), [](const DiscExtent& e) { return e.file < 0; });
    auto emit = [&](const std::vector<DiscExtent>& pieces) {
      for (const DiscExtent& e : pieces) {
        const std::int64_t frameBytes = std::int64_t{e.frames} * kAudioBlockSize;
        if (e.file < 0) {
          out += "SILENCE " + Samples(frameBytes) + "\n";
          continue;
        }
        const std::size_t f = static_cast<std::size_t>(e.file);
        // The "#n" byte offset is added only for raw files whose audio does not start at byte 0.
        const std::string offset = byteOffsets[f] ? fmt::format(" #{}", byteOffsets[f]) : "";
        // A length of 0 would mean "to the end of the file" to cdrdao.
        if (e.bytes >= kBytesPerSample) {
          out += fmt::format("AUDIOFILE \"{}\"{} {} {}\n", names[f], offset, Samples(e.fileOffset),
                             Samples(e.bytes));
        }
        // A file that ends inside a frame is padded right here, not at the end of the track.
        const std::int64_t pad = frameBytes / kBytesPerSample - e.bytes / kBytesPerSample;
        if (pad > 0) out += "SILENCE " + std::to_string(pad) + "\n";
      }
    };
    // A pause of pure silence becomes a PREGAP of its length; a pause holding audio is written out
    // piece by piece, and START then marks where index 1 falls after the track's start.
    if (indexOne > start && silentPause) {
      out += "PREGAP " + FormatMsf(FramesToMsf(indexOne - start)) + "\n";
    } else {
      emit(before);
      if (indexOne > start) out += "START " + FormatMsf(FramesToMsf(indexOne - start)) + "\n";
    }
    emit(disc.ExtentsBetween(indexOne, end));
    // Every cue point is scanned for each track; index 0 and 1 are already expressed above, and
    // each later index is given relative to index 1.
    for (const CuePoint& p : disc.points) {
      if (p.track == track.number && p.index >= 2) {
        out += "INDEX " + FormatMsf(FramesToMsf(p.address - indexOne)) + "\n";
      }
    }
  }
  return toc;
}

bool WriteToc(const CompiledDisc& disc, const std::string& tocPath, UserInterface& ui) {
  std::string problem;
  const std::optional<TocFile> toc = MakeToc(disc, tocPath, &problem);
  if (!toc) {
    ui.Error(problem);
    return false;
  }
  for (const auto& [link, target] : toc->links) {
    std::error_code ec;
    // Anything already at the link path is removed first so that create_symlink can succeed; the
    // error from remove is not checked, because create_symlink overwrites ec.
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(target, link, ec);
    if (ec) {
      ui.Error(fmt::sprintf(text::kCannotLink, link, target));
      return false;
    }
  }
  BufferedFile file(&ui);
  if (!file.Open(tocPath, kOpenCreateReadWrite)) return false;
  const auto size = static_cast<std::int64_t>(toc->text.size());
  // A short write counts as a failure, just as a failed one does.
  const bool written = file.Write(toc->text.data(), size) == size;
  const bool closed = file.Close();
  // A TOC that was not written in full is deleted so no partial layout is left behind; the links
  // already made stay. When the text was written, the result is whether closing succeeded.
  if (!written) {
    ::unlink(tocPath.c_str());
    return false;
  }
  return closed;
}

}  // namespace velt::cd
