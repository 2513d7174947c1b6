#include "toolbox/raw_conversion.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <vector>

#include "core/buffered_file.h"
#include "core/companion_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

constexpr std::int64_t kBlockFrames = 8192;

bool HasWavExtension(const std::string& path) {
  return SameIgnoringCase(Extension(path), "wav");
}

std::string WithExtension(const std::string& path, const std::string& upper) {
  const std::string old = Extension(path);
  const bool lower = !old.empty() && std::islower(static_cast<unsigned char>(old.front()));
  std::string ext = upper;
  if (lower) {
    for (char& c : ext)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return WithoutExtension(path) + "." + ext;
}

// Copies frames from `in` at its position to `out` at its position, in blocks of 8192 frames, as the
// bytes they are (both sides with the 8-bit conversion off).
RunStatus CopyFrames(WaveFile& in, WaveFile& out, std::int64_t frames, Progress& progress,
                     UserInterface& ui) {
  in.SetConvert8(false);
  out.SetConvert8(false);
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(kBlockFrames * std::max<int>(1, in.Header().blockAlign)));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t piece = std::min(kBlockFrames, frames - done);
    if (in.Read(buffer.data(), piece) != piece) return RunStatus::Failed;
    if (out.Write(buffer.data(), piece) != piece) {
      ui.Error(text::kDiskFull);
      return RunStatus::DiskFull;
    }
    done += piece;
    if (progress.Report(static_cast<double>(done) / static_cast<double>(frames)) == Flow::Stop &&
        done < frames) {
      return RunStatus::BrokenOff;
    }
  }
  return RunStatus::Done;
}

bool Rename(const std::string& from, const std::string& to, UserInterface& ui) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  ui.Error(text::kErrorWritingFile);
  return false;
}

}  // namespace

WaveHeader RawFormat::Header() const {
  return WaveHeader::Pcm(stereo ? 2 : 1, samplesPerSec, sixteenBit ? 16 : 8);
}

std::string RawToWavName(const std::string& raw) {
  return WithExtension(raw, "WAV");
}
std::string WavToRawName(const std::string& wav) {
  return WithExtension(wav, "RAW");
}

bool CheckRawInput(const std::string& input, std::int64_t bytes, const RawFormat& format, UserInterface& ui) {
  if (HasWavExtension(input)) {
    ui.Error(text::kInputNotWav);
    return false;
  }
  if (format.samplesPerSec <= 0) {
    ui.Error(text::kInvalidRate);
    return false;
  }
  if (bytes % 2 != 0 && (format.stereo || format.sixteenBit)) {
    ui.Error(fmt::sprintf(text::kOddBytes, input));
    return false;
  }
  if (bytes % 4 != 0 && format.stereo && format.sixteenBit) {
    ui.Error(fmt::sprintf(text::kNotMultipleOf4, input));
    return false;
  }
  return true;
}

bool CheckRawOutput(const std::string& output, UserInterface& ui) {
  if (!HasWavExtension(output)) return true;
  ui.Error(text::kOutputNotWav);
  return false;
}

RunStatus RawToWav(const std::string& input, const std::string& output, const RawFormat& format, bool fast,
                   Progress& progress, UserInterface& ui) {
  const WaveHeader header = format.Header();
  BufferedFile in(&ui);
  if (!in.Open(input, fast ? kOpenReadWrite : kOpenRead)) return RunStatus::Failed;
  const std::int64_t bytes = in.GetLength64();
  if (bytes < 0) return RunStatus::Failed;
  if (fast && bytes >= static_cast<std::int64_t>(WaveHeader::kSize)) {
    WaveHeader h = header;
    h.dataSize = static_cast<std::int32_t>(bytes - static_cast<std::int64_t>(WaveHeader::kSize));
    h.riffSize = static_cast<std::int32_t>(bytes - 8);
    const auto encoded = h.Encode();
    const bool written = in.Seek(0, SeekOrigin::Begin) == 0 &&
                         in.Write(encoded.data(), static_cast<std::int64_t>(encoded.size())) ==
                             static_cast<std::int64_t>(encoded.size());
    const bool closed = in.Close();
    if (!written || !closed) {
      ui.Error(text::kErrorWritingFile);
      return RunStatus::Failed;
    }
    return Rename(input, output, ui) ? RunStatus::Done : RunStatus::Failed;
  }
  in.Close();
  WaveFile raw(&ui);
  if (!raw.Open(input, kOpenRead, &header)) return RunStatus::Failed;
  WaveFile out(&ui);
  if (!out.Open(output, kOpenCreateReadWrite) || !out.SetHeader(header)) return RunStatus::Failed;
  const RunStatus status = CopyFrames(raw, out, bytes / header.blockAlign, progress, ui);
  out.FlushHeader();
  if (!out.Close() && status == RunStatus::Done) return RunStatus::Failed;
  return status;
}

RunStatus WavToRaw(const std::string& input, const std::string& output, bool fast, Progress& progress,
                   UserInterface& ui) {
  WaveFile wav(&ui);
  if (!wav.Open(input, fast ? kOpenReadWrite : kOpenRead)) return RunStatus::Failed;
  wav.SetConvert8(false);
  const WaveHeader header = wav.Header();
  const bool canonical =
      wav.DataOffset() == static_cast<std::int64_t>(WaveHeader::kSize) && !wav.HasTrailingChunks();
  if (fast && canonical) {
    const std::array<std::uint8_t, WaveHeader::kSize> zeros{};
    // The header is written by hand: the soundfile layer keeps offset 0 for its own header.
    BufferedFile file(&ui);
    wav.Close();
    const bool written = file.Open(input, kOpenReadWrite) &&
                         file.Write(zeros.data(), static_cast<std::int64_t>(zeros.size())) ==
                             static_cast<std::int64_t>(zeros.size());
    const bool closed = file.Close();
    if (!written || !closed) {
      ui.Error(text::kErrorWritingFile);
      return RunStatus::Failed;
    }
    return Rename(input, output, ui) ? RunStatus::Done : RunStatus::Failed;
  }
  WaveFile out(&ui);
  if (!out.Open(output, kOpenCreateReadWrite, &header)) return RunStatus::Failed;
  const RunStatus status = CopyFrames(wav, out, wav.GetLength(), progress, ui);
  if (!out.Close() && status == RunStatus::Done) return RunStatus::Failed;
  return status;
}

}  // namespace velt
