/*
 * Converts between a file's sample bytes and float samples in 16-bit units, and names and sizes
 * each SampleFormat. FormatOf and HeaderOf map headers to formats and back. DecodeSamples and
 * EncodeSamples walk count little-endian samples, one branch per format, and RoundToWord supplies
 * the rounded, clamped integers for the 24- and 32-bit writes.
 */
#include "core/sample_format.h"

#include <cmath>
#include <cstring>

#include "core/wave_header.h"

namespace velt {

WaveHeader HeaderOf(SampleFormat format, int channels, int rate) {
  if (format == SampleFormat::Float32) return WaveHeader::Float(channels, rate);
  // Unknown has no width of its own, since BytesPerSample gives 0, so a new file of it is written
  // as 16-bit PCM rather than with zero bits.
  if (format == SampleFormat::Unknown) return WaveHeader::Pcm(channels, rate, 16);
  return WaveHeader::Pcm(channels, rate, 8 * BytesPerSample(format));
}

SampleFormat FormatOf(const WaveHeader& h) {
  if (h.formatTag == WaveHeader::kFormatFloat) {
    return h.bitsPerSample == 32 ? SampleFormat::Float32 : SampleFormat::Unknown;
  }
  if (h.formatTag != WaveHeader::kFormatPcm && h.formatTag != WaveHeader::kFormatAlsoRead) {
    return SampleFormat::Unknown;
  }
  switch (h.bitsPerSample) {
    case 8:
      return SampleFormat::Pcm8;
    case 16:
      return SampleFormat::Pcm16;
    case 24:
      return SampleFormat::Pcm24;
    case 32:
      return SampleFormat::Pcm32;
    default:
      return SampleFormat::Unknown;
  }
}

std::string_view SampleFormatName(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm8:
      return "8-bit PCM";
    case SampleFormat::Pcm16:
      return "16-bit PCM";
    case SampleFormat::Pcm24:
      return "24-bit PCM";
    case SampleFormat::Pcm32:
      return "32-bit PCM";
    case SampleFormat::Float32:
      return "32-bit float";
    case SampleFormat::Unknown:
      break;
  }
  return "unknown";
}

std::string_view SampleFormatKey(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm8:
      return "pcm8";
    case SampleFormat::Pcm16:
      return "pcm16";
    case SampleFormat::Pcm24:
      return "pcm24";
    case SampleFormat::Pcm32:
      return "pcm32";
    case SampleFormat::Float32:
      return "float32";
    case SampleFormat::Unknown:
      break;
  }
  return "unknown";
}

int BytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm8:
      return 1;
    case SampleFormat::Pcm16:
      return 2;
    case SampleFormat::Pcm24:
      return 3;
    case SampleFormat::Pcm32:
    case SampleFormat::Float32:
      return 4;
    case SampleFormat::Unknown:
      break;
  }
  return 0;
}

void DecodeSamples(SampleFormat format, const std::uint8_t* b, std::size_t count, float* out) {
  switch (format) {
    case SampleFormat::Pcm8:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>((b[i] - 128) * 256);
      return;
    case SampleFormat::Pcm16:
      for (std::size_t i = 0; i < count; ++i, b += 2) {
        // The low byte comes first and the pair is read as signed, so bytes 0x00 0x80 give -32768.
        out[i] = static_cast<float>(static_cast<std::int16_t>(b[0] | (b[1] << 8)));
      }
      return;
    case SampleFormat::Pcm24:
      for (std::size_t i = 0; i < count; ++i, b += 3) {
        // Shifted up to 32 bits and back down by the scale, so the sign comes with it.
        const auto word = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) << 8 |
                                                    static_cast<std::uint32_t>(b[1]) << 16 |
                                                    static_cast<std::uint32_t>(b[2]) << 24);
        // The low byte of word is zero, so word / 256 divides exactly. Bytes 01 00 00 give 256 /
        // 256 = 1, then 1/256 = 0.00390625 as the fraction; bytes 00 00 80 give -32768.
        out[i] = static_cast<float>(word / 256) * (1.0F / 256.0F);
      }
      return;
    case SampleFormat::Pcm32:
      for (std::size_t i = 0; i < count; ++i, b += 4) {
        const auto word = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        // Dividing by 65536 maps INT32_MIN to -32768, and the float keeps only its 24 significant
        // bits.
        out[i] = static_cast<float>(static_cast<double>(word) * (1.0 / 65536.0));
      }
      return;
    case SampleFormat::Float32:
      for (std::size_t i = 0; i < count; ++i, b += 4) {
        const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 |
                                   static_cast<std::uint32_t>(b[3]) << 24;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        // A float file's ±1 becomes ±32768, and values beyond ±1 stay beyond.
        out[i] = v * kFullScale;
      }
      return;
    case SampleFormat::Unknown:
      break;
  }
  // Unknown gives silence, so the caller's buffer is never left unset.
  std::memset(out, 0, count * sizeof(float));
}

namespace {

// Rounded to the nearest step of a word scaled by `steps` per 16-bit unit (halves away from zero),
// clamped to it. Written with a truncating cast rather than a library rounding call, which costs more
// than the rest of a 24-bit write.
std::int64_t RoundToWord(float v, double steps, std::int64_t lo, std::int64_t hi) {
  // NaN is the only value unequal to itself, and it becomes silence.
  if (v != v) return 0;
  const double x = static_cast<double>(v) * steps;
  // Clamping before the cast means the cast never sees a value outside the word, infinities
  // included. For example, 1/512 with 256 steps is 0.5, which rounds to 1, and -0.5 rounds to -1.
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

}  // namespace

void EncodeSamples(SampleFormat format, const float* in, std::size_t count, std::uint8_t* b) {
  switch (format) {
    case SampleFormat::Pcm8:
      for (std::size_t i = 0; i < count; ++i)
        b[i] = static_cast<std::uint8_t>(TruncateTo16(in[i]) / 256 + 128);
      return;
    case SampleFormat::Pcm16:
      for (std::size_t i = 0; i < count; ++i, b += 2) {
        // These are the signed value's two's complement bits, written low byte first.
        const auto v = static_cast<std::uint16_t>(TruncateTo16(in[i]));
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
      }
      return;
    case SampleFormat::Pcm24:
      for (std::size_t i = 0; i < count; ++i, b += 3) {
        // Only the low three bytes are written, so a negative value's 0xFF top byte is dropped and
        // the 24-bit two's complement remains.
        const auto v = static_cast<std::uint32_t>(RoundToWord(in[i], 256.0, -8388608, 8388607));
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
        b[2] = static_cast<std::uint8_t>(v >> 16);
      }
      return;
    case SampleFormat::Pcm32:
      for (std::size_t i = 0; i < count; ++i, b += 4) {
        // The steps are 1/65536 of a 16-bit unit, clamped to the 32-bit word.
        const auto v = static_cast<std::uint32_t>(RoundToWord(in[i], 65536.0, INT32_MIN, INT32_MAX));
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
        b[2] = static_cast<std::uint8_t>(v >> 16);
        b[3] = static_cast<std::uint8_t>(v >> 24);
      }
      return;
    case SampleFormat::Float32:
      for (std::size_t i = 0; i < count; ++i, b += 4) {
        float v = in[i];
        if (v != v) v = 0.0F;
        // An infinity cannot be heard back or undone; full scale is the nearest sound.
        if (std::isinf(v)) v = v > 0 ? kFullScale : -kFullScale;
        // The value goes back to ±1 full scale without clamping, so a sample above 32768 writes
        // above 1.0.
        v *= 1.0F / kFullScale;
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        b[0] = static_cast<std::uint8_t>(bits);
        b[1] = static_cast<std::uint8_t>(bits >> 8);
        b[2] = static_cast<std::uint8_t>(bits >> 16);
        b[3] = static_cast<std::uint8_t>(bits >> 24);
      }
      return;
    case SampleFormat::Unknown:
      // Unknown writes no bytes, and the output is left as it was.
      break;
  }
}

}  // namespace velt
