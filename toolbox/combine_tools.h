// Compare, Mix, Split, Unite and Crossfade as tools of the run session. Each reads its source and, but
// for Split, a second soundfile named by a text value, and writes new files that belong to no soundtree
// (nothing is registered). The second file is opened and checked by the tool itself, so that a
// mismatch is refused in the operation's own words before anything is written.
//
// "compare" and "mix": "second" (input file 2); mix also "balance" (0 to 100, 50), "invert-1",
// "invert-2". "split": the destination takes the left channel, "right" names the right channel's file
// (default RIGHT.WAV beside the source). "unite": the source is the left channel, "right" the right
// one. "crossfade": "second", the crossfade points "at-1" and "at-2" (frames), "ms" / "samples" and
// "curve". Default destinations in the source's folder: result.wav (Compare), RESULT.WAV (Mix,
// Crossfade), LEFT.WAV (Split), STEREO.WAV (Unite). Tables are built once and only read after.
#pragma once

#include <memory>

#include "run/parameter_table.h"
#include "run/tool.h"

namespace velt {

namespace text {
inline constexpr const char* kCrossfadeMismatch =
    "{} and {} cannot be crossfaded: they differ in the number of channels, the sampling resolution or the "
    "sampling frequency.";
}  // namespace text

enum class CombineKind { Compare, Mix, Split, Unite, Crossfade };

const ParameterTable& CombineParameterTable(CombineKind kind);
std::unique_ptr<Tool> MakeCombineTool(CombineKind kind);

}  // namespace velt
