// velt convert: a soundfile to another sample format (8-bit is not offered: nobody masters to it) and,
// if asked, another rate, with the channels kept. Reducing the word length dithers (TPDF by default,
// see toolbox/dither.h) only where it loses resolution: a narrower word than the source's, or new
// samples a rate change computed; widening a word is exact and adds nothing.
//
// The result is a new file outside the soundtree (a format copy, not a restoration step): the name
// given, or the source's name with the format ("take-16bit.wav", "take-24bit-44100Hz.wav") in its
// folder, numbered when that name is taken so that nothing is ever written over. Blocks of 16384
// frames; buffers taken once per run. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/run_status.h"
#include "core/sample_format.h"
#include "core/wave_header.h"
#include "run/tool.h"
#include "toolbox/dither.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

struct FormatChange {
  SampleFormat target = SampleFormat::Pcm16;
  int rate = 0;  // 0: the source's
  Dither dither = Dither::Tpdf;
  int quality = 8;  // of a rate change, as Resample's
};

// The source's channels with the target's sample format and rate.
WaveHeader ChangedFormat(const WaveHeader& source, const FormatChange& change);
// The dither a change really applies: none where nothing is lost.
Dither EffectiveDither(const WaveHeader& source, const FormatChange& change);
// Frames [0, length) of the source into the destination (opened, holding no samples); sets its format
// and completes its header.
RunStatus ChangeFormat(WaveFile& source, WaveFile& destination, const FormatChange& change,
                       Progress& progress, UserInterface& ui);

// "bits" (16, 24, 32, float; 16), "rate" (0 keeps the source's, else 1 to 384000), "dither" (none, tpdf,
// shaped; tpdf), "quality" (very-good, good).
const ParameterTable& ConvertParameterTable();
std::unique_ptr<Tool> MakeConvertTool();

}  // namespace velt
