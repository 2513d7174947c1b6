// The chunks of a soundfile that travel to the results made from it.
//
// A result carries its source's descriptive chunks (LIST INFO, bext, iXML, axml) byte for byte, and
// the chunks that hold sample positions (cue , smpl, LIST adtl) only while it has the source's rate
// and length: anywhere else their positions would point at the wrong sound. The broadcast extension
// ("bext") gains one line of coding history naming the tool, its parameters and the result's format;
// its fixed part stays as it was except its time reference, a count of samples since midnight, which
// follows the result's rate. Everything here works on bytes in memory; WaveFile reads and places them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/wave_header.h"

namespace velt {

enum class ChunkRole {
  Other,        // stays behind (fmt , data, JUNK, anything unknown)
  Descriptive,  // LIST INFO, bext, iXML, axml
  Timeline,     // cue , smpl, LIST adtl: sample positions
};

struct CarriedChunk {
  std::string id;  // four characters
  std::vector<std::uint8_t> body;
  ChunkRole role = ChunkRole::Descriptive;
};

// What a new result takes from its source.
struct ChunkCarry {
  std::vector<CarriedChunk> chunks;  // in the source's file order
  std::int64_t sourceFrames = 0;
  std::int32_t sourceRate = 0;
  // The tool and its parameters for the coding history ("velt declick threshold=6"); empty: "velt".
  std::string history;
};

// The role of a chunk from its identifier and the first bytes of its body (a LIST's type).
ChunkRole RoleOfChunk(std::string_view id, std::span<const std::uint8_t> bodyStart);

// The broadcast extension's fixed part, before the coding history.
inline constexpr std::size_t kBextFixedSize = 602;
inline constexpr std::size_t kBextTimeReferenceOffset = 338;

// "A=PCM,F=44100,W=16,M=stereo,T=velt declick threshold=6\r\n"
std::string CodingHistoryLine(const WaveHeader& result, std::string_view history);

// The bext body of a result: the fixed part as it was (the time reference scaled from sourceRate to
// the result's rate), the coding history as it was without its trailing NULs, then the new line. A
// body shorter than the fixed part is no bext a reader could use; it is returned unchanged.
std::vector<std::uint8_t> BextForResult(std::span<const std::uint8_t> body, const WaveHeader& result,
                                        std::int32_t sourceRate, std::string_view history);

}  // namespace velt
