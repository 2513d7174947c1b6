/*
 * Turns the format and buffers-per-second setting into play and record buffer sizes. For example,
 * 16-bit stereo at 44100 Hz gives 11025 bytes at 16 per second, trimmed to 11024, a whole number
 * of 4-byte frames.
 */
#include "audio/buffer_sizes.h"

#include <algorithm>

namespace velt {

namespace {

std::int64_t Capped(std::int64_t bytes) {
  return bytes > 65535 ? 64000 : bytes;
}

}  // namespace

std::int64_t PlayBufferBytes(const AudioFormat& format, int buffersPerSecond) {
  const std::int64_t align = format.BlockAlign();
  const std::int64_t bytes = Capped(align * format.samplesPerSec / std::max(1, buffersPerSecond));
  return std::max(align, bytes / align * align);
}

std::int64_t RecordBufferBytes(const AudioFormat& format, int buffersPerSecond) {
  const std::int64_t bytes =
      std::int64_t{format.BlockAlign()} * format.samplesPerSec / std::max(1, buffersPerSecond) / 256 * 256;
  return std::max<std::int64_t>(256, Capped(bytes));
}

}  // namespace velt
