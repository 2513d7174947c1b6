// Runs one DeClickChannel over samples in memory, the way the engine feeds it from a file.
#pragma once

#include <cstdint>
#include <vector>

#include "restore/declick_channel.h"

namespace velt::testing {

struct ChannelRun {
  std::vector<std::int16_t> output;
  std::vector<std::int16_t> raw;
  std::vector<std::uint8_t> alarms;  // 1 under an alarm
  std::vector<std::uint8_t> speech;  // 1 at a speech mark
  int code = DeClickChannel::kHandOver;
  std::int64_t interventions = 0;
  std::array<std::int64_t, DeClickChannel::kStateRing> histogram{};
};

// The whole of x from sample 0 (at least 2047 samples), in pieces of at most 2048 samples; det: one
// detection byte per sample, or empty.
// The output has x's length: what the channel emitted, and x itself where it emitted nothing (after
// a numerical error).
ChannelRun RunChannel(const std::vector<std::int16_t>& x, const ChannelSettings& settings,
                      const std::vector<std::uint8_t>& det = {}, std::int64_t piece = 1000);

// The channel settings of RestorationParameters' start values (smoothing 0, postfiltering 0,
// threshold 6, music), and the same with smoothing and postfiltering off.
ChannelSettings DefaultSettings();
ChannelSettings PlainSettings();

}  // namespace velt::testing
