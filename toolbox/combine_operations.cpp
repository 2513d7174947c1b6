/*
 * Implements the sample tools that combine files: a wrapped difference of two files, a weighted
 * mix, splitting stereo into two monos, uniting two monos into stereo, and muting a block with
 * fades on either side. The Refusal functions return a text when two headers cannot be combined
 * and null otherwise, and the Format helpers build the output header from the shorter input.
 * TwoInputs drives compare, mix and unite by reading equal blocks of both inputs at the same frame
 * offset, combining them and appending to the output; Split and SmartMute run their own loops. A
 * stop from progress gives BrokenOff, a short write DiskFull.
 */
#include "toolbox/combine_operations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/pcm_samples.h"

namespace velt {

namespace {

// Positions explicitly before every read, so interleaved reads from the same file cannot drift; a
// short read counts as failure.
bool ReadAt(WaveFile& file, std::int64_t at, std::uint8_t* buffer, std::int64_t frames) {
  return file.Seek(at, SeekOrigin::Begin) >= 0 && file.Read(buffer, frames) == frames;
}

// The file's own error reporting is off only for this write and restored after, so a short write
// is reported here once, as disk full with the file's last error.
bool WriteOut(WaveFile& file, const std::uint8_t* buffer, std::int64_t frames, UserInterface& ui) {
  const bool report = file.SetReportFileErrors(false);
  const bool ok = file.Write(buffer, frames) == frames;
  file.SetReportFileErrors(report);
  if (!ok) ui.Error(std::string(text::kDiskFull) + "\n" + file.LastError());
  return ok;
}

std::vector<std::uint8_t> Buffer(std::int64_t frames, std::int64_t unit) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(frames * unit));
}

Flow Report(Progress& progress, std::int64_t done, std::int64_t total) {
  // An empty total reports 1.0, complete, instead of dividing by zero.
  return progress.Report(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
}

// Runs the block loop of a two-input operation: read a block of each, combine, write.
template <typename Combine>
RunStatus TwoInputs(WaveFile& a, WaveFile& b, WaveFile& out, std::int64_t frames, std::int64_t blockFrames,
                    std::int64_t unitOut, Progress& progress, UserInterface& ui, Combine combine) {
  // Each buffer uses its own file's unit, so the output frame may differ from the inputs', as in
  // Unite where it is twice the size.
  std::vector<std::uint8_t> x = Buffer(blockFrames, a.UnitSize());
  std::vector<std::uint8_t> y = Buffer(blockFrames, b.UnitSize());
  std::vector<std::uint8_t> z = Buffer(blockFrames, unitOut);
  for (std::int64_t done = 0; done < frames;) {
    // The last block is shortened: 10000 frames in blocks of 4096 are read as 4096, 4096 and 1808.
    const std::int64_t n = std::min(blockFrames, frames - done);
    // A read failure gives Failed, kept apart from DiskFull on the output side.
    if (!ReadAt(a, done, x.data(), n) || !ReadAt(b, done, y.data(), n)) return RunStatus::Failed;
    combine(x.data(), y.data(), z.data(), n);
    if (!WriteOut(out, z.data(), n, ui)) return RunStatus::DiskFull;
    done += n;
    if (Report(progress, done, frames) == Flow::Stop) return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

}  // namespace

const char* CompareRefusal(const WaveHeader& s, const WaveHeader& d) {
  // Checked in a fixed order, channels, width, format, rate, so the first mismatch decides which
  // text is returned.
  if (s.channels != d.channels) return text::kCompareChannels;
  if (s.bitsPerSample != d.bitsPerSample) return text::kCompareResolution;
  if (FormatOf(s) != FormatOf(d)) return text::kCompareResolution;  // 32-bit PCM against 32-bit float
  if (s.samplesPerSec != d.samplesPerSec) return text::kCompareFrequency;
  return nullptr;
}

RunStatus Compare(WaveFile& source, WaveFile& destination, WaveFile& output, Progress& progress,
                  UserInterface& ui) {
  // Only the frames both files have are compared; the tail of the longer one is ignored.
  const std::int64_t frames = std::min(source.GetLength(), destination.GetLength());
  const int bits = source.Header().bitsPerSample;
  const SampleFormat format = source.Format();
  const int step = pcm::Width(format);
  // Samples per frame: a 16-bit stereo unit of 4 bytes with a step of 2 gives 2.
  const std::int64_t values = source.UnitSize() / step;
  return TwoInputs(source, destination, output, frames, kCompareBlockFrames, source.UnitSize(), progress, ui,
                   [&](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t n) {
                     for (std::int64_t i = 0; i < n * values; ++i) {
                       if (IsWide(format)) {
                         // Wide PCM wraps around its word, as 16-bit does; float has no word to wrap.
                         float d = pcm::LoadWide(format, a + i * step) - pcm::LoadWide(format, b + i * step);
                         if (format != SampleFormat::Float32) {
                           // A difference of kFullScale plus x folds to x minus kFullScale,
                           // keeping the result in [-kFullScale, kFullScale).
                           if (d >= kFullScale) d -= 2 * kFullScale;
                           if (d < -kFullScale) d += 2 * kFullScale;
                         }
                         pcm::StoreWide(format, out + i * step, d);
                       } else if (bits == 8) {
                         // 8-bit samples are unsigned around 128, so the difference is re-centred
                         // on 128 and wrapped to a byte: 200 - 100 + 128 gives 228, while 50 - 250
                         // + 128 = -72 wraps to 184.
                         out[i] = static_cast<std::uint8_t>((a[i] - b[i] + 128) & 0xFF);
                       } else {
                         // The 16-bit difference wraps through uint16: 30000 - (-30000) = 60000 is
                         // stored as -5536.
                         const int difference = pcm::Load(a + 2 * i, 16) - pcm::Load(b + 2 * i, 16);
                         pcm::Store(out + 2 * i, 16,
                                    static_cast<std::int16_t>(static_cast<std::uint16_t>(difference)));
                       }
                     }
                   });
}

const char* MixRefusal(const WaveHeader& first, const WaveHeader& second) {
  if (first.channels != second.channels) return text::kMixChannels;
  if (first.bitsPerSample != second.bitsPerSample || FormatOf(first) != FormatOf(second))
    return text::kMixResolution;
  return nullptr;
}

WaveHeader MixFormat(WaveFile& first, WaveFile& second) {
  // The output takes the header of the shorter input, the first on a tie; dataSize starts at 0 as
  // no samples are written yet.
  WaveHeader format = second.GetLength() < first.GetLength() ? second.Header() : first.Header();
  format.dataSize = 0;
  return format;
}

RunStatus Mix(WaveFile& first, WaveFile& second, int balance, bool invertFirst, bool invertSecond,
              WaveFile& output, Progress& progress, UserInterface& ui) {
  const std::int64_t frames = std::min(first.GetLength(), second.GetLength());
  // Fewer than two common frames leave the output untouched and still count as Done.
  if (frames < 2) return RunStatus::Done;
  balance = std::clamp(balance, 0, 100);
  // Balance is the share of the second input: 0 is all first, 100 all second; at 30 with the first
  // inverted the weights are -0.7 and 0.3.
  const double w1 = (100 - balance) / 100.0 * (invertFirst ? -1 : 1);
  const double w2 = balance / 100.0 * (invertSecond ? -1 : 1);
  const int bits = first.Header().bitsPerSample;
  const SampleFormat format = first.Format();
  const int step = pcm::Width(format);
  const std::int64_t values = first.UnitSize() / step;
  return TwoInputs(first, second, output, frames, kCombineBlockFrames, first.UnitSize(), progress, ui,
                   [&](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t n) {
                     for (std::int64_t i = 0; i < n * values; ++i) {
                       if (IsWide(format)) {
                         pcm::StoreWide(format, out + i * step,
                                        static_cast<float>(w1 * pcm::LoadWide(format, a + i * step) +
                                                           w2 * pcm::LoadWide(format, b + i * step)));
                       } else if (bits == 8) {
                         // 8-bit values are mixed around their 128 midpoint: 200 and 100 at
                         // balance 50 give 36 - 14 + 128 = 150, then clamped to a byte and
                         // truncated.
                         const double mixed = (b[i] - 128) * w2 + (a[i] - 128) * w1 + 128;
                         out[i] = static_cast<std::uint8_t>(std::trunc(std::clamp(mixed, 0.0, 255.0)));
                       } else {
                         const double mixed =
                             w1 * pcm::Load(a + i * step, 16) + w2 * pcm::Load(b + i * step, 16);
                         // The weighted sum is truncated toward zero before StoreLimited writes
                         // it.
                         pcm::StoreLimited(out + i * step, 16, static_cast<long long>(std::trunc(mixed)));
                       }
                     }
                   });
}

RunStatus Split(WaveFile& source, WaveFile& left, WaveFile& right, Progress& progress, UserInterface& ui) {
  const std::int64_t frames = source.GetLength();
  if (frames < 2) return RunStatus::Done;
  // Each output gets half a source frame, so the source is taken as two channels: a 16-bit stereo
  // unit of 4 bytes gives 2-byte mono frames.
  const std::int64_t half = source.UnitSize() / 2;
  std::vector<std::uint8_t> in = Buffer(kCombineBlockFrames, source.UnitSize());
  std::vector<std::uint8_t> l = Buffer(kCombineBlockFrames, half);
  std::vector<std::uint8_t> r = Buffer(kCombineBlockFrames, half);
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min(kCombineBlockFrames, frames - done);
    if (!ReadAt(source, done, in.data(), n)) return RunStatus::Failed;
    for (std::int64_t f = 0; f < n; ++f) {
      // The first half of each frame goes to the left file, the second half to the right.
      std::copy_n(in.data() + f * 2 * half, half, l.data() + f * half);
      std::copy_n(in.data() + f * 2 * half + half, half, r.data() + f * half);
    }
    // Left is written before right; when left fails, right is not attempted for that block.
    if (!WriteOut(left, l.data(), n, ui) || !WriteOut(right, r.data(), n, ui)) return RunStatus::DiskFull;
    done += n;
    if (Report(progress, done, frames) == Flow::Stop) return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

const char* UniteRefusal(const WaveHeader& left, const WaveHeader& right) {
  // Both inputs must be mono, left checked before right, and then share width and format.
  if (left.channels != 1) return text::kUniteLeftMono;
  if (right.channels != 1) return text::kUniteRightMono;
  if (left.bitsPerSample != right.bitsPerSample || FormatOf(left) != FormatOf(right))
    return text::kUniteResolution;
  return nullptr;
}

WaveHeader UniteFormat(WaveFile& left, WaveFile& right) {
  WaveHeader format = right.GetLength() < left.GetLength() ? right.Header() : left.Header();
  format.channels = 2;
  // Doubling the mono header: 16-bit at 44100 Hz, blockAlign 2 and 88200 bytes a second, becomes 4
  // and 176400.
  format.blockAlign = static_cast<std::int16_t>(format.blockAlign * 2);
  format.avgBytesPerSec *= 2;
  format.dataSize = 0;
  return format;
}

RunStatus Unite(WaveFile& left, WaveFile& right, WaveFile& output, Progress& progress, UserInterface& ui) {
  const std::int64_t frames = std::min(left.GetLength(), right.GetLength());
  // An output frame is a left input frame followed by a right one, each this size.
  const std::int64_t half = left.UnitSize();
  return TwoInputs(left, right, output, frames, kCombineBlockFrames, 2 * half, progress, ui,
                   [&](const std::uint8_t* l, const std::uint8_t* r, std::uint8_t* out, std::int64_t n) {
                     for (std::int64_t f = 0; f < n; ++f) {
                       std::copy_n(l + f * half, half, out + f * 2 * half);
                       std::copy_n(r + f * half, half, out + f * 2 * half + half);
                     }
                   });
}

std::int32_t SmartMuteFadeLength(std::int64_t samplesPerSec, std::int64_t fadeMs, std::int64_t blockLength) {
  // Fade length in frames, capped at half the block: 44100 Hz and 20 ms give 882, but a block of
  // 1000 frames limits it to 500.
  return static_cast<std::int32_t>(std::min(samplesPerSec * fadeMs / 1000, blockLength / 2));
}

namespace {

// The sample of one channel at frame p, read through a small window that follows the search.
class ChannelReader {
 public:
  ChannelReader(WaveFile& file, int channel) : file_(file), channel_(channel) {
    const int channels = file.Header().channels;
    // The window holds about kSmartMuteChunkSamples samples across all channels, and always at
    // least one frame.
    chunk_ = std::max<std::int64_t>(1, kSmartMuteChunkSamples / channels);
    buffer_.resize(static_cast<std::size_t>(chunk_ * file.UnitSize()));
  }
  std::optional<double> At(std::int64_t p) {
    if (p < start_ || p >= start_ + count_) {
      // On a miss the window is re-read roughly centred on p, so a search moving either way stays
      // inside it for about half a chunk; near the end count_ shrinks to what the file holds.
      start_ = std::max<std::int64_t>(0, p - chunk_ / 2);
      count_ = std::min(chunk_, file_.GetLength() - start_);
      if (count_ <= 0 || !ReadAt(file_, start_, buffer_.data(), count_)) {
        // An empty or failed read leaves the window empty, so the next call reads again instead of
        // using old bytes.
        count_ = 0;
        return std::nullopt;
      }
    }
    const SampleFormat format = file_.Format();
    const std::uint8_t* at = buffer_.data() + (p - start_) * file_.UnitSize() + channel_ * pcm::Width(format);
    return IsWide(format) ? pcm::LoadWide(format, at) : pcm::Load(at, file_.Header().bitsPerSample);
  }

 private:
  WaveFile& file_;
  int channel_;
  std::int64_t chunk_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;
  std::int64_t count_ = 0;
};

bool Crossing(double previous, double current) {
  // A run of zeros counts as a crossing, since 0 followed by 0 meets the first test.
  return (previous <= 0 && current >= 0) || (previous > 0 && current <= 0);
}

}  // namespace

bool AdjustBlockToZeroCrossings(WaveFile& file, SmartMuteParameters& block, UserInterface& ui) {
  const std::int64_t length = file.GetLength();
  // Only a stereo file searches its second channel, for block.channel 1; in every other case
  // channel 0 decides.
  ChannelReader reader(file, block.channel == 1 && file.Header().channels == 2 ? 1 : 0);
  std::optional<std::int64_t> right;
  // The right edge is the first crossing at or after blockEnd, each frame compared with the one
  // before; starting at 1 keeps p - 1 inside the file.
  for (std::int64_t p = std::max<std::int64_t>(block.blockEnd, 1); p < length && !right; ++p) {
    const auto previous = reader.At(p - 1);
    const auto current = reader.At(p);
    // A read failure ends the search at once, with the block unchanged and nothing reported
    // through ui.
    if (!previous || !current) return false;
    if (Crossing(*previous, *current)) right = p;
  }
  std::optional<std::int64_t> left;
  // The left edge is the nearest crossing before blockStart, scanning back and comparing each
  // frame with the one after it.
  for (std::int64_t p = std::min<std::int64_t>(block.blockStart, length) - 1; p >= 0 && !left; --p) {
    const auto previous = reader.At(p + 1);
    const auto current = reader.At(p);
    if (!previous || !current) return false;
    if (Crossing(*previous, *current)) left = p;
  }
  if (!left && !right) {
    ui.Error(text::kNoZeroEither);
  } else if (!left) {
    ui.Error(text::kNoZeroLeft);
  } else if (!right) {
    ui.Error(text::kNoZeroRight);
  }
  // An edge that was found is applied even when the other was not, but the result is true only
  // when both were.
  if (left) block.blockStart = static_cast<std::int32_t>(*left);
  if (right) block.blockEnd = static_cast<std::int32_t>(*right);
  return left && right;
}

void SmartMuteRange(const SmartMuteParameters& p, std::int64_t length, std::int64_t& first,
                    std::int64_t& last) {
  // The range reaches fadeLength frames past each side of the block, clipped to the file: block
  // 100 to 200 with fade 50 in a 220-frame file gives 50 to 219.
  first = std::max<std::int64_t>(0, std::int64_t{p.blockStart} - p.fadeLength);
  last = std::min<std::int64_t>(length - 1, std::int64_t{p.blockEnd} + p.fadeLength);
}

RunStatus SmartMute(WaveFile& file, const SmartMuteParameters& p, Progress& progress, UserInterface& ui) {
  const std::int64_t length = file.GetLength();
  std::int64_t first = 0;
  std::int64_t last = 0;
  SmartMuteRange(p, length, first, last);
  const std::int64_t fadeStart = first;
  const int bits = file.Header().bitsPerSample;
  const int channels = file.Header().channels;
  const SampleFormat format = file.Format();
  const int step = pcm::Width(format);
  const std::int64_t unit = file.UnitSize();
  const std::int64_t chunk = std::max<std::int64_t>(1, kSmartMuteChunkSamples / channels);
  std::vector<std::uint8_t> buffer = Buffer(chunk, unit);
  const std::int64_t total = last - first + 1;
  for (std::int64_t at = first; at <= last;) {
    const std::int64_t n = std::min(chunk, last - at + 1);
    if (!ReadAt(file, at, buffer.data(), n)) return RunStatus::Failed;
    for (std::int64_t f = 0; f < n; ++f) {
      const std::int64_t pos = at + f;
      for (int c = 0; c < channels; ++c) {
        // In stereo, channel 0 or 1 limits the change to that channel and 2 changes both; any
        // other layout changes every channel.
        if (channels == 2 && p.channel != 2 && p.channel != c) continue;
        std::uint8_t* sample = buffer.data() + f * unit + c * step;
        // The gain as a fraction num / den: integer arithmetic on 8 and 16 bits, float on wider samples.
        long long num = 1;
        long long den = 1;
        if (pos < p.blockStart) {
          // Before the block the gain falls from 1 at fadeStart toward 0: with fadeStart 50 and
          // blockStart 100, frame 75 gets 25/50; a fade clipped at the file start still runs the
          // full way down.
          num = p.blockStart - pos;
          den = p.blockStart - fadeStart;
        } else if (pos < p.blockEnd) {
          num = 0;
        } else if (p.fadeLength > 0) {
          // After the block the gain rises from 0 at blockEnd to 1 after fadeLength frames; with
          // no fade, num and den stay 1 and the frame at blockEnd is rewritten unchanged.
          num = pos - p.blockEnd;
          den = p.fadeLength;
        }
        if (IsWide(format)) {
          pcm::StoreWide(format, sample,
                         static_cast<float>(pcm::LoadWide(format, sample) * static_cast<double>(num) /
                                            static_cast<double>(den)));
        } else {
          // Integer division truncates toward zero: 1000 at 25/50 gives 500, and -7 at 1/2 gives
          // -3.
          pcm::Store(sample, bits, static_cast<int>(pcm::Load(sample, bits) * num / den));
        }
      }
    }
    // The block is written back in place over what was read; a failed seek also counts as
    // DiskFull.
    if (file.Seek(at, SeekOrigin::Begin) < 0 || !WriteOut(file, buffer.data(), n, ui))
      return RunStatus::DiskFull;
    at += n;
    // Progress counts the frames of the processed range, not of the whole file.
    if (Report(progress, at - first, total) == Flow::Stop) return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

}  // namespace velt
