#include "toolbox/level_operations.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Read-ahead reads beyond each piece what the next read asks for anyway: off for the operation.
class NoReadAhead {
 public:
  explicit NoReadAhead(BufferedFile& file) : file_(file), was_(file.SetReadAhead(false)) {}
  ~NoReadAhead() { file_.SetReadAhead(was_); }
  NoReadAhead(const NoReadAhead&) = delete;
  NoReadAhead& operator=(const NoReadAhead&) = delete;

 private:
  BufferedFile& file_;
  bool was_;
};

// Frames read and written at a time: whole chunks of the operation filling kLevelIoBytes, so that a
// long range costs few calls. Taken once per operation.
std::int64_t PieceFrames(std::int64_t chunkFrames, std::int64_t unit) {
  const std::int64_t chunkBytes = std::max<std::int64_t>(1, chunkFrames * unit);
  return std::max<std::int64_t>(1, kLevelIoBytes / chunkBytes) * chunkFrames;
}

// Runs change(samples, count) over the range piece by piece, in place. Progress after each piece:
// truncate(done x 100 / total) percent.
template <typename Change>
RunStatus OverChunks(WaveFile& file, std::int64_t first, std::int64_t last, std::int64_t chunkFrames,
                     Progress& progress, UserInterface& ui, Change change) {
  const std::int64_t unit = file.UnitSize();
  const std::int64_t total = last - first + 1;
  const std::int64_t piece = std::min(PieceFrames(chunkFrames, unit), std::max<std::int64_t>(total, 1));
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(piece * unit));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  const int sampleBytes = SampleBytes(file);
  const NoReadAhead noReadAhead(file);
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t frames = std::min(piece, total - done);
    if (!ReadAt(file, first + done, buffer.data(), frames)) return RunStatus::Failed;
    change(buffer.data(), frames * unit / sampleBytes);
    if (!WriteAt(file, first + done, buffer.data(), frames, ui)) return RunStatus::DiskFull;
    done += frames;
    if (progress.Report(static_cast<double>(done * 100 / total) / 100.0) == Flow::Stop)
      return RunStatus::BrokenOff;
  }
  return RunStatus::Done;
}

// Swaps frames of N bytes end for end; a fixed N lets each swap be a pair of plain loads and stores.
template <std::size_t N>
void ReverseFixed(std::uint8_t* frames, std::int64_t count) {
  for (std::int64_t i = 0, j = count - 1; i < j; ++i, --j) {
    std::uint8_t held[N];
    std::memcpy(held, frames + i * N, N);
    std::memcpy(frames + i * N, frames + j * N, N);
    std::memcpy(frames + j * N, held, N);
  }
}

#if defined(__SSE2__)
// Frames of 2 or 4 bytes eight or four to a register: a group from each end is loaded, turned round
// and stored at the other end; the middle, shorter than two groups, is swapped frame by frame.
template <std::size_t N>
void ReverseWide(std::uint8_t* frames, std::int64_t count) {
  constexpr std::int64_t kGroup = 16 / N;
  const auto turn = [](__m128i v) {
    if constexpr (N == 4) {
      return _mm_shuffle_epi32(v, 0x1B);
    } else {
      return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
    }
  };
  std::int64_t i = 0;
  std::int64_t j = count - kGroup;
  for (; i + kGroup <= j; i += kGroup, j -= kGroup) {
    auto* left = reinterpret_cast<__m128i*>(frames + i * N);
    auto* right = reinterpret_cast<__m128i*>(frames + j * N);
    const __m128i l = _mm_loadu_si128(left);
    const __m128i r = _mm_loadu_si128(right);
    _mm_storeu_si128(left, turn(r));
    _mm_storeu_si128(right, turn(l));
  }
  ReverseFixed<N>(frames + i * N, j + kGroup - i);
}
#endif

void ReverseFrames(std::uint8_t* frames, std::int64_t count, std::int64_t unit) {
  switch (unit) {
    case 1:
      std::reverse(frames, frames + count);
      return;
#if defined(__SSE2__)
    case 2:
      return ReverseWide<2>(frames, count);
    case 4:
      return ReverseWide<4>(frames, count);
#else
    case 2:
      return ReverseFixed<2>(frames, count);
    case 4:
      return ReverseFixed<4>(frames, count);
#endif
    case 3:
      return ReverseFixed<3>(frames, count);
    case 6:
      return ReverseFixed<6>(frames, count);
    case 8:
      return ReverseFixed<8>(frames, count);
    default:
      break;
  }
  for (std::int64_t i = 0, j = count - 1; i < j; ++i, --j) {
    std::swap_ranges(frames + i * unit, frames + (i + 1) * unit, frames + j * unit);
  }
}

// truncate(factor x) limited to the range of the format's integer samples, for every value x the
// format holds: an 8- or 16-bit sample is then scaled by looking its value up. The product is held to
// the range before it is made whole, which gives the same value as truncating first and never converts
// a number too large for an int.
std::vector<std::int16_t> ScaleTable(double factor, int bits) {
  const int lowest = pcm::Lowest(bits);
  const int highest = pcm::Highest(bits);
  std::vector<std::int16_t> table(static_cast<std::size_t>(highest - lowest + 1));
  for (int x = lowest; x <= highest; ++x) {
    table[static_cast<std::size_t>(x - lowest)] = static_cast<std::int16_t>(
        std::clamp(factor * x, static_cast<double>(lowest), static_cast<double>(highest)));
  }
  return table;
}

void Scale16(std::uint8_t* data, std::int64_t count, double factor, const std::vector<std::int16_t>& table) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Eight samples at a time through the same double products, limits and truncation as the table.
  const __m128d f = _mm_set1_pd(factor);
  const __m128d lowest = _mm_set1_pd(-32768.0);
  const __m128d highest = _mm_set1_pd(32767.0);
  const auto scaled = [&](__m128i pair) {
    const __m128d d = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtepi32_pd(pair), f), lowest), highest);
    return _mm_cvttpd_epi32(d);
  };
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m128i*>(data + 2 * i);
    const __m128i v = _mm_loadu_si128(at);
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i low = _mm_unpacklo_epi16(v, sign);
    const __m128i high = _mm_unpackhi_epi16(v, sign);
    const __m128i a = _mm_unpacklo_epi64(scaled(low), scaled(_mm_shuffle_epi32(low, 0x0E)));
    const __m128i b = _mm_unpacklo_epi64(scaled(high), scaled(_mm_shuffle_epi32(high, 0x0E)));
    _mm_storeu_si128(at, _mm_packs_epi32(a, b));
  }
#else
  (void)factor;
#endif
  for (; i < count; ++i) {
    std::int16_t x;
    std::memcpy(&x, data + 2 * i, 2);
    std::memcpy(data + 2 * i, &table[static_cast<std::size_t>(x + 32768)], 2);
  }
}

// 8-bit samples are stored as value + 128: the byte is the table's index.
void Scale8(std::uint8_t* data, std::int64_t count, const std::vector<std::int16_t>& table) {
  for (std::int64_t i = 0; i < count; ++i)
    data[i] = static_cast<std::uint8_t>(table[data[i]] + 128);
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
  const SampleFormat format = file.Format();
  std::vector<float> wide;
  const std::vector<std::int16_t> table =
      IsWide(format) ? std::vector<std::int16_t>() : ScaleTable(factor, bits);
  return OverChunks(file, first, last, kScaleChunkFrames, progress, ui,
                    [&](std::uint8_t* data, std::int64_t n) {
                      if (IsWide(format)) {
                        wide.resize(static_cast<std::size_t>(n));
                        DecodeSamples(format, data, static_cast<std::size_t>(n), wide.data());
                        for (float& v : wide)
                          v = static_cast<float>(factor * v);
                        EncodeSamples(format, wide.data(), static_cast<std::size_t>(n), data);
                      } else if (bits == 8) {
                        Scale8(data, n, table);
                      } else {
                        Scale16(data, n, factor, table);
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
  // Silence is all zero bytes in every format but 8-bit, whose zero is 128.
  const std::uint8_t silence = Bits(file) == 8 && !IsWide(file.Format()) ? 128 : 0;
  const int step = SampleBytes(file);
  return OverChunks(file, first, last, kMuteChunkFrames, progress, ui,
                    [&](std::uint8_t* data, std::int64_t n) {
                      std::memset(data, silence, static_cast<std::size_t>(n * step));
                    });
}

RunStatus ReverseRange(BufferedFile& file, std::int64_t first, std::int64_t last, Progress& progress,
                       UserInterface& ui) {
  const std::int64_t unit = std::max(1, file.UnitSize());
  // Each side's piece fills about kLevelIoBytes: whole buffers of the operation, taken once.
  const std::int64_t most = std::max<std::int64_t>(1, kReverseBufferBytes / unit) *
                            std::max<std::int64_t>(1, kLevelIoBytes / kReverseBufferBytes);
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
  const NoReadAhead noReadAhead(file);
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
