// Reverse, Fade in and Fade out as tools of the run session. Each writes a new destination like every
// tool (the Filter Builder's reverse step, a fade of a soundtree member with its record: tool codes 16,
// 10 and 11), or, when the request asks for it, changes the source itself as the soundfile window's
// commands do: the range is saved through the front end's undo first, and nothing is registered.
//
// "reverse": no parameters; in place over a range or, after "Are you sure you want to reverse the
// entire soundfile?", the whole file, and then the detection file beside it when the user says so.
// "fade-in" / "fade-out": "ms" (0 to 20000, 1000), "samples" (instead of the time; "from-ms"), "level"
// (the initial or final level in dB, down to -96 or -48 for 8-bit files; "lowest") and "curve" (lin,
// log). The tables are built once and only read after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/parameter_table.h"
#include "run/tool.h"
#include "toolbox/fades.h"

namespace velt {

class BufferedFile;

const ParameterTable& ReverseParameterTable();
const ParameterTable& FadeParameterTable(FadeDirection direction);
// The "curve" row the fades and the crossfade share: lin (1) or log (0).
ParameterSpec FadeCurveRow();
// The "ms" and "samples" rows of a fade length, with the time's refusal text (rise, decay or crossfade
// time).
ParameterSpec FadeTimeRow(const char* rangeText);
ParameterSpec FadeSamplesRow();
// The fade length in frames the values give on a source of this rate: "samples" when given, else the
// time's; nullopt with the refusal of the value out of range.
std::optional<std::int64_t> FadeFrames(const ParameterValues& values, std::int64_t samplesPerSec,
                                       const char* timeRangeText, std::string& refusal);

// The refusal of a soundfile whose samples the level operations cannot take; nullopt when they can.
std::optional<std::string> LevelFormatRefusal(const std::string& path, const WaveHeader& format);

// Changes first .. last of a soundfile (convert8 off) or a detection file in place: the undo, when
// there is one, keeps the range first (a refusal leaves the file untouched), `change` works on the open
// file, the header is brought up to date, and the undo learns what the file became, also after a
// failure or a Break.
RunStatus ChangeFileInPlace(const std::string& path, bool detection, std::int64_t first, std::int64_t last,
                            InPlaceUndo* undo, UserInterface& ui,
                            const std::function<RunStatus(BufferedFile&)>& change);

std::unique_ptr<Tool> MakeReverseTool();
std::unique_ptr<Tool> MakeFadeTool(FadeDirection direction);

}  // namespace velt
