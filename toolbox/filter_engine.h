// The filter engine: the five filters run over a whole soundfile, over a marked block with warm-up,
// or over a short stretch for a preview, each optionally zero-phase (linear phase).
//
// Blocks are 8192 frames; a stereo file gets one cascade per channel with independent histories.
// Sources and destinations are open soundfiles of the same format (8-bit files are widened to 16-bit
// by the soundfile layer and narrowed again on writing). Messages ("Out of memory.", "Disk full.")
// go through the UserInterface given; the engines never print. Each run takes its buffers once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/run_status.h"
#include "core/temporary_folder.h"
#include "run/tool.h"
#include "toolbox/filter_parameters.h"
#include "toolbox/section_cascade.h"
#include "toolbox/two_pass_run.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

inline constexpr std::int64_t kFilterBlockFrames = 8192;
inline constexpr std::int64_t kFilterWarmUpFrames = 100;

// One channel's cascade for the settings at a sampling frequency: ω = 2π·f/fs, the order from the
// slope table, the notch's Q = f0 / band.
std::unique_ptr<FilterCascade> MakeFilterCascade(const FilterSettings& settings, int samplesPerSec,
                                                 ChannelSelector channel);

// The cascades of every channel of a file, left then right.
class ChannelFilters final : public BlockFilter {
 public:
  ChannelFilters(const FilterSettings& settings, int samplesPerSec, int channels);
  void Reset() override;
  bool Filter(std::int16_t* frames, std::int64_t count, Direction direction) override;
  bool Filter(float* frames, std::int64_t count, Direction direction) override;
  const FilterCascade& Cascade(int channel) const { return *cascades_[static_cast<std::size_t>(channel)]; }

 private:
  std::vector<std::unique_ptr<FilterCascade>> cascades_;
};

// Filters the whole source into the destination (open, empty, the source's format), completes the
// destination's header and closes it. A Break in the forward pass of a linear-phase run still runs
// the backward pass over what was done, so the processed part is zero-phase; the result is then
// BrokenOff. A source without samples is Done at once.
// *framesDone receives the source frames the forward pass got through.
RunStatus RunFilter(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                    Progress& progress, UserInterface& ui,
                    TemporaryFolder& temporary = TemporaryFolder::Standard(),
                    std::int64_t* framesDone = nullptr);
// The numbers the Filter Builder sees: 0 done, 1 broken off, 255 failed.
int FilterResultCode(RunStatus status);

// Filters only the marked block [blockStart, blockEnd) of the source into the destination, which is
// a copy of the source open for reading and writing; every other frame keeps the source's value.
// Reading starts 100 frames before the block (and, with linear phase, ends 100 frames after it) so
// the histories have warmed up. A Break ends at once. Nothing is done when the block is empty.
RunStatus RunFilterBlock(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                         std::int64_t blockStart, std::int64_t blockEnd, Progress& progress,
                         UserInterface& ui, TemporaryFolder& temporary = TemporaryFolder::Standard(),
                         std::int64_t* framesDone = nullptr);

// Filters the stretch [start, end) alone into an empty destination (a preview). A Break ends at once.
RunStatus RunFilterStretch(const FilterSettings& settings, WaveFile& source, WaveFile& destination,
                           std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui,
                           TemporaryFolder& temporary = TemporaryFolder::Standard(),
                           std::int64_t* framesDone = nullptr);

// The five filters as tools ("lowpass", "highpass", "bandpass", "bandstop", "notch"): the options
// --cutoff, or --lower and --higher, or --frequency and --band; --slope and --linear-phase.
const ParameterTable& FilterParameterTable(FilterKind kind);
std::unique_ptr<Tool> MakeFilterTool(FilterKind kind);

}  // namespace velt
