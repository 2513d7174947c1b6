/*
 * Fades scale the first or last frames of a soundfile in place, and a crossfade writes a new file
 * from two. ApplyFade reads blocks of up to kFadeBlockFrames frames at the range's position. It
 * multiplies every value by a gain that FadeGain recomputes once per kFadeStepFrames frames, then
 * writes each block back where it came from. Crossfade takes its positions from PlanCrossfade and
 * writes the output strictly in order: file 1 before the overlap, the mixed overlap, then file 2
 * after it. FadeDescriptor turns its three settings into a little-endian parameter record and
 * back.
 */
#include "toolbox/fades.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/buffered_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/pcm_samples.h"

namespace velt {

namespace {

// Both the seek and a read of exactly the requested count must succeed, so a short read at the end
// of the file counts as a failure.
bool ReadAt(BufferedFile& file, std::int64_t at, std::uint8_t* buffer, std::int64_t frames) {
  return file.Seek(at, SeekOrigin::Begin) >= 0 && file.Read(buffer, frames) == frames;
}

bool WriteOut(BufferedFile& file, const std::uint8_t* buffer, std::int64_t frames, UserInterface& ui) {
  // The file's own error report is switched off for the write, so a failed write yields one
  // message: disk full plus the file's last error. The earlier setting is restored either way.
  const bool report = file.SetReportFileErrors(false);
  const bool ok = file.Write(buffer, frames) == frames;
  file.SetReportFileErrors(report);
  if (!ok) ui.Error(std::string(text::kDiskFull) + "\n" + file.LastError());
  return ok;
}

// x gain, truncated toward zero; no limiting.
int Faded(int value, double gain) {
  // std::trunc rounds toward zero for both signs: 7 x 0.5 gives 3 and -7 x 0.5 gives -3.
  return static_cast<int>(std::trunc(static_cast<double>(value) * gain));
}

}  // namespace

// Each dB multiplies by 0.8912509 for a negative level and divides for a positive one; -6 dB gives
// 0.8912509^6 ≈ 0.501, and 0 dB leaves 1.
double LevelFactor(int levelDb) {
  double factor = 1.0;
  for (int i = 0; i < std::abs(levelDb); ++i)
    factor = levelDb < 0 ? factor * 0.8912509 : factor / 0.8912509;
  return factor;
}

double FadeGain(FadeDirection direction, bool linear, double o, std::int64_t s, std::int64_t m) {
  const double sd = static_cast<double>(s);
  const double md = static_cast<double>(m);
  // A fade in starts at O for s = 0. The logarithmic curve reaches exactly 1 at s = M - 1, since
  // log10(M)/log10(M) = 1, while the linear one stops at O + (1 - O)(M - 1)/M. For O ≈ 0.501 and M
  // = 200, the linear gain at s = 100 is 0.501 + 0.499 x 0.5 ≈ 0.75.
  if (direction == FadeDirection::In) {
    return linear ? o + (1 - o) * sd / md : o + (1 - o) * std::log10(sd + 1) / std::log10(md);
  }
  // A fade out mirrors this: both curves give 1 at s = 0, and at s = M - 1 the logarithmic curve
  // lands on O because log10(1) = 0.
  return linear ? o + (1 - o) * (1 - sd / md) : o + (1 - o) * std::log10(md - sd) / std::log10(md);
}

std::int64_t FadeSamples(std::int64_t ms, std::int64_t samplesPerSec) {
  // Integer division truncates: 10 ms at 22050 Hz gives 220500 / 1000 = 220 frames.
  return ms * samplesPerSec / 1000;
}

std::int64_t MaxFadeSamples(std::int64_t samplesPerSec) {
  // Dividing by 1000 before multiplying drops the remainder: at 11025 Hz, 220500 becomes 220, then
  // 220000.
  return 20 * samplesPerSec / 1000 * 1000;
}

int LowestFadeLevel(int bits) {
  return bits == 8 ? -48 : -96;
}

FadeRange FadeRangeOf(FadeDirection direction, std::int64_t settingFrames, std::int64_t fileLength) {
  // The setting is raised to kFadeShortest first and only then limited by the file, so a 4-frame
  // file gives L = 4.
  const std::int64_t l = std::min(std::max(settingFrames, kFadeShortest), fileLength);
  if (direction == FadeDirection::In) return {0, std::max<std::int64_t>(0, l - 1), l};
  // A fade out with a setting of 3 on a 1000-frame file gets L = 10 and the range 990 .. 999. An
  // empty file gives L = 0, which ApplyFade treats as nothing to do.
  return {fileLength - l, fileLength - 1, l};
}

RunStatus ApplyFade(WaveFile& file, FadeDirection direction, std::int64_t settingFrames, int levelDb,
                    bool linear, Progress& progress, UserInterface& ui) {
  const std::int64_t length = file.GetLength();
  const FadeRange range = FadeRangeOf(direction, settingFrames, length);
  if (range.length <= 0) return RunStatus::Done;
  // With fewer than 5 frames there are no steps and the gain below is 1, so the frames stay
  // unchanged.
  const std::int64_t steps = range.length / kFadeStepFrames;
  const double o = LevelFactor(levelDb);
  const int bits = file.Header().bitsPerSample;
  const SampleFormat format = file.Format();
  const bool wide = IsWide(format);
  const int step = pcm::Width(format);
  const int channels = file.Header().channels;
  const std::int64_t unit = file.UnitSize();
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(kFadeBlockFrames * unit));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  for (std::int64_t done = 0; done < range.length;) {
    const std::int64_t frames = std::min(kFadeBlockFrames, range.length - done);
    const std::int64_t at = range.first + done;
    if (!ReadAt(file, at, buffer.data(), frames)) return RunStatus::Failed;
    for (std::int64_t f = 0; f < frames; ++f) {
      // s is clamped to steps - 1: with L = 12, steps is 2, and frames 10 and 11 would reach step
      // 2, so they use step 1.
      const std::int64_t s = std::min((done + f) / kFadeStepFrames, std::max<std::int64_t>(steps - 1, 0));
      const double gain = steps > 0 ? FadeGain(direction, linear, o, s, steps) : 1.0;
      for (int c = 0; c < channels; ++c) {
        std::uint8_t* sample = buffer.data() + f * unit + c * step;
        // Wide formats are scaled as floating-point values and keep their resolution; narrower
        // ones go through Faded, truncated and without limiting.
        if (wide) {
          pcm::StoreWide(format, sample, static_cast<float>(pcm::LoadWide(format, sample) * gain));
        } else {
          pcm::Store(sample, bits, Faded(pcm::Load(sample, bits), gain));
        }
      }
    }
    // The block is written back over the frames just read, which makes the fade work in place; a
    // failed seek back also ends with DiskFull.
    if (file.Seek(at, SeekOrigin::Begin) < 0 || !WriteOut(file, buffer.data(), frames, ui))
      return RunStatus::DiskFull;
    done += frames;
    // Stopping leaves the blocks already written faded and the rest of the range untouched.
    if (progress.Report(static_cast<double>(done) / static_cast<double>(range.length)) == Flow::Stop) {
      return RunStatus::BrokenOff;
    }
  }
  return RunStatus::Done;
}

CrossfadePlan PlanCrossfade(std::int64_t length1, std::int64_t cursor1, std::int64_t length2,
                            std::int64_t cursor2, std::int64_t samples) {
  // h is half the requested overlap, or 10 when fewer than kFadeShortest frames are asked for.
  const std::int64_t h = samples >= kFadeShortest ? samples / 2 : kFadeShortest;
  cursor1 = std::clamp<std::int64_t>(cursor1, 0, std::max<std::int64_t>(length1 - 1, 0));
  cursor2 = std::clamp<std::int64_t>(cursor2, 0, std::max<std::int64_t>(length2 - 1, 0));
  // Up to h frames on each side of the cursors, as far as both files have material there.
  const std::int64_t before = std::min({h, cursor1, cursor2});
  const std::int64_t after = std::min({h, length1 - 1 - cursor1, length2 - 1 - cursor2});
  // With samples 1000, h = 500. For length1 10000, cursor1 300, length2 5000 and cursor2 4000:
  // before = min(500, 300, 4000) = 300 and after = min(500, 9699, 999) = 500. That gives overlap
  // 801, start1 0 and start2 3700.
  return {before, after, before + after + 1, cursor1 - before, cursor2 - before};
}

RunStatus Crossfade(WaveFile& first, std::int64_t cursor1, WaveFile& second, std::int64_t cursor2,
                    std::int64_t samples, bool linear, WaveFile& output, Progress& progress,
                    UserInterface& ui) {
  const std::int64_t length1 = first.GetLength();
  const std::int64_t length2 = second.GetLength();
  const CrossfadePlan plan = PlanCrossfade(length1, cursor1, length2, cursor2, samples);
  const int bits = first.Header().bitsPerSample;
  const SampleFormat format = first.Format();
  const bool wide = IsWide(format);
  const int step = pcm::Width(format);
  const std::int64_t unit = first.UnitSize();
  const std::int64_t values = unit / step;
  std::vector<std::uint8_t> a;
  std::vector<std::uint8_t> b;
  try {
    a.resize(static_cast<std::size_t>(kFadeBlockFrames * unit));
    b.resize(static_cast<std::size_t>(kFadeBlockFrames * unit));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  // In that example, tail2 = 5000 - 4501 = 499 and the output length total = 0 + 801 + 499 = 1300.
  const std::int64_t tail2 = length2 - (plan.start2 + plan.overlap);
  const std::int64_t total = plan.start1 + plan.overlap + tail2;
  std::int64_t written = 0;
  const auto report = [&] {
    return progress.Report(total > 0 ? static_cast<double>(written) / static_cast<double>(total) : 1.0);
  };
  // File 1 up to the overlap, then the overlap, then the rest of file 2.
  const auto copy = [&](WaveFile& from, std::int64_t start, std::int64_t count) {
    // The copy reuses buffer a and appends to the output without seeking, so the three parts must
    // run in this order; a count of 0 returns Done at once.
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t frames = std::min(kFadeBlockFrames, count - done);
      if (!ReadAt(from, start + done, a.data(), frames)) return RunStatus::Failed;
      if (!WriteOut(output, a.data(), frames, ui)) return RunStatus::DiskFull;
      done += frames;
      written += frames;
      if (report() == Flow::Stop) return RunStatus::BrokenOff;
    }
    return RunStatus::Done;
  };
  RunStatus status = copy(first, 0, plan.start1);
  if (status != RunStatus::Done) return status;
  // An 801-frame overlap gives m = 160, and its last frame is clamped to step 159.
  const std::int64_t m = plan.overlap / kFadeStepFrames;
  for (std::int64_t done = 0; done < plan.overlap;) {
    const std::int64_t frames = std::min(kFadeBlockFrames, plan.overlap - done);
    if (!ReadAt(first, plan.start1 + done, a.data(), frames) ||
        !ReadAt(second, plan.start2 + done, b.data(), frames)) {
      return RunStatus::Failed;
    }
    for (std::int64_t f = 0; f < frames; ++f) {
      const std::int64_t s = std::min((done + f) / kFadeStepFrames, std::max<std::int64_t>(m - 1, 0));
      // File 2 rises from 0 as a fade in without a level does; file 1 falls by as much.
      const double in = m > 0 ? FadeGain(FadeDirection::In, linear, 0.0, s, m) : 0.5;
      // The weights always sum to 1; an overlap under 5 frames gives m = 0 and an even 0.5 / 0.5
      // mix.
      const double out = 1.0 - in;
      for (std::int64_t v = 0; v < values; ++v) {
        std::uint8_t* x = a.data() + f * unit + v * step;
        const std::uint8_t* y = b.data() + f * unit + v * step;
        if (wide) {
          pcm::StoreWide(format, x,
                         static_cast<float>(pcm::LoadWide(format, x) * out + pcm::LoadWide(format, y) * in));
        } else {
          // The mix overwrites file 1's values in buffer a, which is what gets written; narrow
          // samples go through StoreLimited rather than the fades' Store.
          const double mixed = pcm::Load(x, bits) * out + pcm::Load(y, bits) * in;
          pcm::StoreLimited(x, bits, static_cast<long long>(std::trunc(mixed)));
        }
      }
    }
    if (!WriteOut(output, a.data(), frames, ui)) return RunStatus::DiskFull;
    done += frames;
    written += frames;
    if (report() == Flow::Stop) return RunStatus::BrokenOff;
  }
  return copy(second, plan.start2 + plan.overlap, tail2);
}

void FadeDescriptor::WriteRecord(ParameterRecord& field) const {
  field.fill(0);
  const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      field[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, static_cast<std::uint32_t>(timeMs_), 4);
  put(4, linear_ ? 1 : 0, 2);
  // The level is stored as its 16-bit two's complement, low byte first, so -96 becomes 0xFFA0.
  put(6, static_cast<std::uint16_t>(levelDb_), 2);
  put(8, 0, 4);
}

bool FadeDescriptor::ReadRecord(const ParameterRecord& field) {
  const auto get = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= std::uint32_t{field[at + i]} << (8 * i);
    return value;
  };
  timeMs_ = static_cast<std::int32_t>(get(0, 4));
  // Any nonzero flag reads as linear, and the int16 cast turns 0xFFA0 back into -96. Bytes 8 to 11
  // are not read, and the record is always accepted.
  linear_ = static_cast<std::int16_t>(get(4, 2)) != 0;
  levelDb_ = static_cast<std::int16_t>(get(6, 2));
  return true;
}

std::string FadeDescriptor::ParameterText() const {
  // Any code other than FadeIn gets the "Final level" wording.
  const char* format = code_ == ToolCode::FadeIn
                           ? "Fade type: %s,\r\nFade time: %ld ms,\r\nInitial level: %d dB."
                           : "Fade type: %s,\r\nFade time: %ld ms,\r\nFinal level: %d dB.";
  return fmt::sprintf(format, linear_ ? "linear" : "logarithmic", static_cast<long>(timeMs_), int{levelDb_});
}

}  // namespace velt
