// Samples in and out of soundfiles through the soundfile layer, for the tests of what is built on it
// (the engines, the tools, the programs). Samples are interleaved, in 16-bit units whatever the width.
#pragma once

#include <string>
#include <vector>

#include "core/wave_header.h"

namespace velt::testing {

// A new soundfile of the header's format holding the samples; false (with the reason in a test
// failure) when it cannot be written.
bool WriteWaveSamples(const std::string& path, const WaveHeader& header, const std::vector<float>& samples);
// Every sample of a soundfile (or, given raw, of a headerless file of that format), its format in
// *header; empty, with a test failure, when it cannot be read.
std::vector<float> ReadWaveSamples(const std::string& path, WaveHeader* header = nullptr,
                                   const WaveHeader* raw = nullptr);

}  // namespace velt::testing
