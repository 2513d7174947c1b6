// Whole-file and frame-range copies through the file layer, in 64 KiB pieces (memory stays flat).
// Failures are reported by the layer ("Error occured while writing the file %s." ...).
#pragma once

#include <cstdint>
#include <string>

namespace velt {

class UserInterface;
class Progress;
class WaveFile;

// Copies the bytes of source into destination (created or emptied). False on any failure or Break;
// a destination left incomplete is deleted.
bool CopyFileBytes(const std::string& source, const std::string& destination, UserInterface* ui,
                   Progress* progress = nullptr);

// Copies frames [from, to) of source to the destination's current position. Both must have the same
// format. Returns the frames copied (fewer on a failure or Break).
std::int64_t CopyFrames(WaveFile& source, WaveFile& destination, std::int64_t from, std::int64_t to,
                        Progress* progress = nullptr);

}  // namespace velt
