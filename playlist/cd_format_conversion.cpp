#include "playlist/cd_format_conversion.h"

#include <fmt/format.h>
#include <unistd.h>

#include <vector>

#include "core/progress.h"
#include "core/run_status.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "playlist/wave_file_info.h"
#include "toolbox/format_conversions.h"

namespace velt {

namespace {

constexpr std::int64_t kBlockFrames = 16384;

// 44100 Hz already: only the width and the channels change, so every sample is kept as it is.
RunStatus Widen(WaveFile& source, WaveFile& destination, Progress& progress) {
  const int channels = source.Header().channels;
  const std::int64_t length = source.GetLength();
  std::vector<std::int16_t> in(static_cast<std::size_t>(kBlockFrames * channels));
  std::vector<std::int16_t> out(static_cast<std::size_t>(kBlockFrames * 2));
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t got = source.Read(in.data(), std::min(kBlockFrames, length - done));
    if (got <= 0) return RunStatus::Failed;
    for (std::int64_t i = 0; i < got; ++i) {
      out[static_cast<std::size_t>(2 * i)] = in[static_cast<std::size_t>(i * channels)];
      out[static_cast<std::size_t>(2 * i + 1)] = in[static_cast<std::size_t>(i * channels + channels - 1)];
    }
    if (destination.Write(out.data(), got) != got) return RunStatus::DiskFull;
    done += got;
    if (progress.Report(static_cast<double>(done) / static_cast<double>(length)) == Flow::Stop) {
      return RunStatus::BrokenOff;
    }
  }
  return RunStatus::Done;
}

}  // namespace

std::optional<std::string> CdFormatConversion::Convert(const CWaveFileInfo& entry, int number, int,
                                                       Progress& progress) {
  WaveFile source(&ui_);
  if (!source.Open(entry.path, kOpenRead)) return std::nullopt;
  const std::string path = fmt::format("{}/{}-{:02}.wav", folder_, base_, number);
  WaveFile destination(&ui_);
  if (!destination.Open(path, kOpenCreateReadWrite) ||
      !destination.SetHeader(WaveHeader::Pcm(2, kCdRate, 16))) {
    return std::nullopt;
  }
  RunStatus status;
  if (source.Header().samplesPerSec == kCdRate) {
    status = Widen(source, destination, progress);
  } else {
    status = MakeCdFormat(source, destination, quality_, PhaseInversion::None, 0, source.GetLength(),
                          progress, ui_);
  }
  const bool settled = destination.FlushHeader() && destination.Close();
  if (status != RunStatus::Done || !settled) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace velt
