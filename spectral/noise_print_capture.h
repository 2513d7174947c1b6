// Taking a NoisePrint from a marked block of a soundfile ("&Take" of the NoisePrint dialog).
//
// For each channel and each of the five frame sizes, the block's high band (BandSplit, started at the
// mean of the channel's first 100 block samples) is cut into consecutive analysis frames; Burg
// estimates of order 20 with order averaging are made on each, unusable frames skipped, and the usable
// ones' powers and reflection coefficients averaged into one model. The block is read once, in
// streaming pieces: memory stays flat however long the block. Positions are sample frames; 8-bit
// samples are worked in units of byte - 128.
// The estimators and buffers are taken once per capture. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/run_status.h"
#include "spectral/noise_print_record.h"

namespace velt {

class CurrentNoisePrint;
class Progress;
class UserInterface;
class WaveFile;

// The models of every channel of the block [first, last] (inclusive). A block of fewer than 2048
// samples gives "The selected block is too small - it should contain at least 2048 samples." (Failed);
// a Break gives BrokenOff; an allocation failure "Out of memory.". A channel's model is invalid when
// none of its frames was usable. For a mono source the second set is left invalid.
RunStatus CaptureNoiseModels(WaveFile& source, std::int64_t first, std::int64_t last,
                             std::array<NoiseModelSet, 2>& models, Progress& progress, UserInterface& ui);

// "&Take": the block between the two marks (a negative mark: none) of the source. On success the
// current NoisePrint is the new "Anonymous" one, not in the library, and when the block spans at least
// half a second its first half second is written as audition sample 0 of dataFolder (replaced
// atomically; a sample that cannot be written fails the take). A capture that started and failed
// (Break, "not appropriate" block, the sample not written) leaves no current NoisePrint; the checks before
// it (no marks, no source, block too small) leave the current one as it was.
RunStatus TakeNoisePrint(WaveFile* source, std::int64_t mark1, std::int64_t mark2, CurrentNoisePrint& current,
                         const std::string& dataFolder, Progress& progress, UserInterface& ui);

}  // namespace velt
