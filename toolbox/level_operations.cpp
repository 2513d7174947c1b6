#include "toolbox/level_operations.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/buffered_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/pcm_samples.h"

namespace velt {

namespace {

int Bits(WaveFile& file) {
  return file.Header().bitsPerSample;
}
int SampleBytes(WaveFile& file) {
  return pcm::Width(file.Format());
}

bool ReadAt(BufferedFile& file, std::int64_t at, std::uint8_t* buffer, std::int64_t frames) {
  return file.Seek(at, SeekOrigin::Begin) >= 0 && file.Read(buffer, frames) == frames;
}

bool WriteAt(BufferedFile& file, std::int64_t at, const std::uint8_t* buffer, std::int64_t frames,
             UserInterface& ui) {
  if (file.Seek(at, SeekOrigin::Begin) < 0) return false;
  const bool report = file.SetReportFileErrors(false);
  const bool ok = file.Write(buffer, frames) == frames;
  file.SetReportFileErrors(report);
  if (!ok) ui.Error(std::string(text::kDiskFull) + "\n" + file.LastError());
  return ok;
}

// Runs change(samples, count) over the range chunk by chunk, in place. Progress after each chunk:
// truncate(done x 100 / total) percent.
template <typename Change>
RunStatus OverChunks(WaveFile& file, std::int64_t first, std::int64_t last, std::int64_t chunkFrames,
                     Progress& progress, UserInterface& ui, Change change) {
  const std::int64_t unit = file.UnitSize();
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(chunkFrames * unit));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  const std::int64_t total = last - first + 1;
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t frames = std::min(chunkFrames, total - done);
    if (!ReadAt(file, first + done, buffer.data(), frames)) return RunStatus::Failed;
    change(buffer.data(), frames * unit / SampleBytes(file));
    if (!WriteAt(file, first + done, buffer.data(), frames, ui)) return RunStatus::DiskFull;
    done += frames;
    if (progress.Report(static_cast<double>(done * 100 / total) / 100.0) == Flow::Stop)
      return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

void ReverseFrames(std::uint8_t* frames, std::int64_t count, std::int64_t unit) {
  for (std::int64_t i = 0, j = count - 1; i < j; ++i, --j) {
    std::swap_ranges(frames + i * unit, frames + (i + 1) * unit, frames + j * unit);
  }
}

}  // namespace

bool CheckLevelFormat(WaveFile& file, UserInterface& ui) {
  if (file.Format() == SampleFormat::Unknown) {
    ui.Error(fmt::sprintf(text::kEightOrSixteenBits, file.GetPath()));
    return false;
  }
  return true;
}

RunStatus ScaleRange(WaveFile& file, std::int64_t first, std::int64_t last, double factor, Progress& progress,
                     UserInterface& ui) {
  const int bits = Bits(file);
  const int step = SampleBytes(file);
  const SampleFormat format = file.Format();
  const bool wide = IsWide(format);
  return OverChunks(
      file, first, last, kScaleChunkFrames, progress, ui, [&](std::uint8_t* data, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) {
          std::uint8_t* at = data + i * step;
          if (wide) {
            pcm::StoreWide(format, at, static_cast<float>(factor * pcm::LoadWide(format, at)));
          } else {
            pcm::StoreLimited(at, bits, static_cast<long long>(std::trunc(factor * pcm::Load(at, bits))));
          }
        }
      });
}

std::optional<double> FindPeak(WaveFile& file, std::int64_t first, std::int64_t last) {
  const int bits = Bits(file);
  const int step = SampleBytes(file);
  const SampleFormat format = file.Format();
  const bool wide = IsWide(format);
  const std::int64_t unit = file.UnitSize();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPeakChunkFrames * unit));
  double lowest = 0;
  double highest = 0;
  for (std::int64_t at = first; at <= last;) {
    const std::int64_t frames = std::min(kPeakChunkFrames, last - at + 1);
    if (!ReadAt(file, at, buffer.data(), frames)) return std::nullopt;
    for (std::int64_t i = 0; i < frames * unit / step; ++i) {
      const std::uint8_t* sample = buffer.data() + i * step;
      const double v = wide ? pcm::LoadWide(format, sample) : pcm::Load(sample, bits);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    at += frames;
  }
  return std::max(-lowest, highest);
}

double MaximumGain(double peak, int bits) {
  return (bits == 8 ? 128.0 : 32767.0) / (peak == 0 ? 1.0 : peak);
}

RunStatus Maximize(WaveFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                   UserInterface& ui) {
  if (last - first + 1 < 2) return RunStatus::Done;
  const std::optional<double> found = FindPeak(file, first, last);
  if (!found) return RunStatus::Failed;
  const double peak = *found == 0 ? 1.0 : *found;
  if (peak > 32766) {
    ui.Error(text::kAlreadyMaximal);
    return RunStatus::Failed;
  }
  const double factor = (Bits(file) == 8 ? 127.0 : 32767.0) / peak;
  return ScaleRange(file, first, last, factor, progress, ui);
}

RunStatus MuteRange(WaveFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                    UserInterface& ui) {
  const int bits = Bits(file);
  const int step = SampleBytes(file);
  const SampleFormat format = file.Format();
  return OverChunks(file, first, last, kMuteChunkFrames, progress, ui,
                    [&](std::uint8_t* data, std::int64_t n) {
                      for (std::int64_t i = 0; i < n; ++i) {
                        if (IsWide(format)) {
                          pcm::StoreWide(format, data + i * step, 0.0F);
                        } else {
                          pcm::Store(data + i * step, bits, 0);
                        }
                      }
                    });
}

RunStatus ReverseRange(BufferedFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                       UserInterface& ui) {
  const std::int64_t unit = std::max(1, file.UnitSize());
  const std::int64_t most = std::max<std::int64_t>(1, kReverseBufferBytes / unit);
  std::vector<std::uint8_t> left;
  std::vector<std::uint8_t> right;
  try {
    left.resize(static_cast<std::size_t>(most * unit));
    right.resize(static_cast<std::size_t>(most * unit));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  const std::int64_t total = last - first + 1;
  std::int64_t c = first;
  std::int64_t d = last;
  while (c < d) {
    const std::int64_t e = std::min((d - c + 1) / 2, most);
    if (!ReadAt(file, c, left.data(), e) || !ReadAt(file, d - e + 1, right.data(), e))
      return RunStatus::Failed;
    ReverseFrames(left.data(), e, unit);
    ReverseFrames(right.data(), e, unit);
    if (!WriteAt(file, c, right.data(), e, ui) || !WriteAt(file, d - e + 1, left.data(), e, ui)) {
      return RunStatus::DiskFull;
    }
    c += e;
    d -= e;
    if (progress.Report(static_cast<double>(total - (d - c + 1)) / static_cast<double>(total)) ==
        Flow::Stop) {
      return RunStatus::BrokenOff;
    }
  }
  return RunStatus::Done;
}

int ReverseFile(WaveFile& source, WaveFile& destination, Progress& progress) {
  const bool sourceConvert = source.SetConvert8(false);
  const bool destinationConvert = destination.SetConvert8(false);
  const std::int64_t unit = source.UnitSize();
  const std::int64_t total = source.GetLength();
  int status = 0;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kReverseFileBlockFrames * unit));
  // The last, partial block first, so that every other block starts on a multiple of the block size.
  std::int64_t end = total;
  std::int64_t done = 0;
  while (status == 0 && end > 0) {
    if (progress.Report(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0) ==
        Flow::Stop) {
      status = 1;
      break;
    }
    const std::int64_t partial = end % kReverseFileBlockFrames;
    const std::int64_t frames = partial != 0 ? partial : kReverseFileBlockFrames;
    const std::int64_t start = end - frames;
    if (!ReadAt(source, start, buffer.data(), frames)) {
      status = 255;
      break;
    }
    ReverseFrames(buffer.data(), frames, unit);
    if (destination.Write(buffer.data(), frames) != frames) {
      status = 255;
      break;
    }
    end = start;
    done += frames;
  }
  source.SetConvert8(sourceConvert);
  destination.SetConvert8(destinationConvert);
  return status;
}

}  // namespace velt
