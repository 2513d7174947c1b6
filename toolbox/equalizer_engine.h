// The equalizer run: every channel's filter bank over the whole file, a marked block (with 256 frames
// of warm-up) or a preview stretch, optionally zero-phase, in blocks of 4096 frames; and the record
// and text an equalized result leaves in its soundtree (tool code 4).
//
// When an output sample reaches the extremes of its format the run is marked clipped and the warning
// is shown at the end through the UserInterface (clipping is no error: the result is kept). Buffers
// and banks are taken once per run. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/run_status.h"
#include "core/temporary_folder.h"
#include "run/tool.h"
#include "soundtree/tool_descriptor.h"
#include "toolbox/equalizer_bank.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

inline constexpr std::int64_t kEqualizerBlockFrames = 4096;
inline constexpr std::int64_t kEqualizerWarmUpFrames = 256;

struct EqualizerSettings {
  SliderValues sliders{};  // v per band, lowest first; gain −v dB; only the layout's bands count
  bool linearPhase = false;
  bool operator==(const EqualizerSettings&) const = default;
};

struct EqualizerOutcome {
  RunStatus status = RunStatus::Done;
  bool clipped = false;
  std::int64_t framesDone = 0;  // source frames the forward pass got through
};

// The whole source into the destination (open, empty, the source's format); completes the
// destination's header and closes it. A Break in the forward pass of a linear-phase run still runs
// the backward pass over the part done.
EqualizerOutcome RunEqualizer(const EqualizerSettings& settings, WaveFile& source, WaveFile& destination,
                              Progress& progress, UserInterface& ui,
                              TemporaryFolder& temporary = TemporaryFolder::Standard());
// Only [blockStart, blockEnd) of a destination that is a copy of the source, open for reading and
// writing. A Break ends at once.
EqualizerOutcome RunEqualizerBlock(const EqualizerSettings& settings, WaveFile& source, WaveFile& destination,
                                   std::int64_t blockStart, std::int64_t blockEnd, Progress& progress,
                                   UserInterface& ui,
                                   TemporaryFolder& temporary = TemporaryFolder::Standard());
// The stretch [start, end) alone into an empty destination (a preview). A Break ends at once.
EqualizerOutcome RunEqualizerStretch(const EqualizerSettings& settings, WaveFile& source,
                                     WaveFile& destination, std::int64_t start, std::int64_t end,
                                     Progress& progress, UserInterface& ui,
                                     TemporaryFolder& temporary = TemporaryFolder::Standard());

// The record of tool code 4 (24 bytes, little-endian): band count, ten slider values, linear phase.
struct EqualizerRecord {
  static constexpr std::size_t kSize = 24;

  std::int16_t bandCount = 10;
  SliderValues sliders{};
  std::int16_t linearPhase = 0;

  static EqualizerRecord Of(const EqualizerSettings& settings, int samplesPerSec);
  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, EqualizerRecord& out);
  bool operator==(const EqualizerRecord&) const = default;
};

// "10 band equalization.\r\nGain values:  0, -3, ... 2 dB." with the gains in dB (−v).
std::string EqualizerParameterText(const EqualizerRecord& record);

class EqualizerDescriptor final : public ToolDescriptor {
 public:
  explicit EqualizerDescriptor(EqualizerRecord record = {}) : record_(record) {}
  ToolCode Code() const override { return ToolCode::Equalizer; }
  std::string Name() const override { return ToolName(ToolCode::Equalizer); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return EqualizerParameterText(record_); }
  const EqualizerRecord& Record() const { return record_; }

 private:
  EqualizerRecord record_;
};

// The equalizer as a tool ("eq"): a gain in dB per band, "gain1" (the lowest band) to "gain10", each
// from -15 to 15 (only the source's layout's bands count), and "linear-phase". The gains are no
// options of their own on the command line: velt eq fills them from --gains or --preset.
std::string EqualizerGainKey(int band);  // band from 0
const ParameterTable& EqualizerParameterTable();
std::unique_ptr<Tool> MakeEqualizerTool();

}  // namespace velt
