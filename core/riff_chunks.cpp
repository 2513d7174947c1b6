/*
 * Sorts soundfile chunks into roles by identifier and LIST type, and builds the broadcast
 * extension body that a result carries. BextForResult copies the source body, rescales its time
 * reference when the rates differ, strips trailing NULs from the coding history, and appends the
 * line that CodingHistoryLine builds.
 */
#include "core/riff_chunks.h"

#include <fmt/format.h>

#include <cstring>

#include "core/byte_io.h"

namespace velt {

ChunkRole RoleOfChunk(std::string_view id, std::span<const std::uint8_t> bodyStart) {
  if (id == "bext" || id == "iXML" || id == "axml") return ChunkRole::Descriptive;
  if (id == "cue " || id == "smpl") return ChunkRole::Timeline;
  // A LIST is told apart by the four-byte type that opens its body; a body shorter than four bytes
  // leaves the LIST as Other.
  if (id == "LIST" && bodyStart.size() >= 4) {
    if (std::memcmp(bodyStart.data(), "INFO", 4) == 0) return ChunkRole::Descriptive;
    if (std::memcmp(bodyStart.data(), "adtl", 4) == 0) return ChunkRole::Timeline;
  }
  return ChunkRole::Other;
}

std::string CodingHistoryLine(const WaveHeader& result, std::string_view history) {
  const char* mode = result.channels == 1 ? "mono" : result.channels == 2 ? "stereo" : "multichannel";
  return fmt::format("A=PCM,F={},W={},M={},T={}\r\n", result.samplesPerSec, result.bitsPerSample, mode,
                     history.empty() ? std::string_view("velt") : history);
}

std::vector<std::uint8_t> BextForResult(std::span<const std::uint8_t> body, const WaveHeader& result,
                                        std::int32_t sourceRate, std::string_view history) {
  std::vector<std::uint8_t> out(body.begin(), body.end());
  if (body.size() < kBextFixedSize) return out;
  if (sourceRate > 0 && result.samplesPerSec > 0 && result.samplesPerSec != sourceRate) {
    ByteReader r(body.subspan(kBextTimeReferenceOffset, 8));
    const std::uint64_t low = r.u32();
    const std::uint64_t reference = low | (std::uint64_t{r.u32()} << 32);
    // Whole seconds and the rest apart, so that no product passes 64 bits for any real time of day.
    const auto from = static_cast<std::uint64_t>(sourceRate);
    const auto to = static_cast<std::uint64_t>(result.samplesPerSec);
    // For example, a reference of 100 moved from 48000 to 44100 gives 0 * 44100 + 100 * 44100 /
    // 48000 = 91, truncated.
    const std::uint64_t scaled = reference / from * to + reference % from * to / from;
    ByteWriter w(std::span<std::uint8_t>(out).subspan(kBextTimeReferenceOffset, 8));
    w.u32(static_cast<std::uint32_t>(scaled));
    w.u32(static_cast<std::uint32_t>(scaled >> 32));
  }
  std::size_t end = out.size();
  // NULs are trimmed only down to the fixed part, so a NUL inside it is never cut. A line break is
  // added only when some history text remains and it does not already end in CR LF.
  while (end > kBextFixedSize && out[end - 1] == 0)
    --end;
  out.resize(end);
  if (end > kBextFixedSize && !(end >= kBextFixedSize + 2 && out[end - 2] == '\r' && out[end - 1] == '\n')) {
    out.push_back('\r');
    out.push_back('\n');
  }
  const std::string line = CodingHistoryLine(result, history);
  out.insert(out.end(), line.begin(), line.end());
  return out;
}

}  // namespace velt
