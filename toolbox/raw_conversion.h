// RAW to WAV and WAV to RAW: adding or removing the RIFF WAVE header of headerless PCM.
//
// The normal conversions copy the sample bytes into a new file in blocks; the fast ones work on the
// file itself (the setup's "Fast format conversion"): RAW to WAV writes a 44-byte header over the
// first 44 bytes of the RAW file (losing those bytes of audio) and renames it; WAV to RAW zeroes the
// header and renames the file. Messages go through the UserInterface given. Buffers are taken once
// per conversion. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/run_status.h"
#include "core/wave_header.h"
#include "run/tool.h"

namespace velt {

class Progress;
class UserInterface;

// The RAW dialog's settings, remembered while the program runs.
struct RawFormat {
  int samplesPerSec = 44100;
  bool stereo = true;
  bool sixteenBit = true;

  WaveHeader Header() const;
  bool operator==(const RawFormat&) const = default;
};

// The input's name with the extension WAV (or RAW), in the case of its own extension.
std::string RawToWavName(const std::string& raw);
std::string WavToRawName(const std::string& wav);

// The dialog's checks: a RAW input must not be a WAV file; an odd number of bytes allows only 8-bit
// mono; a number that is not a multiple of 4 does not allow 16-bit stereo. The message of the first
// that fails; nullopt when the input is accepted.
std::optional<std::string> RawInputRefusal(const std::string& input, std::int64_t bytes,
                                           const RawFormat& format);
// The same, reported through the UserInterface. False when refused.
bool CheckRawInput(const std::string& input, std::int64_t bytes, const RawFormat& format, UserInterface& ui);
// A WAV file's RAW output must not have the WAV extension.
bool CheckRawOutput(const std::string& output, UserInterface& ui);

// Normal: a new soundfile of the format receives every input byte as its data. Fast: the RAW file
// itself gets the header and is renamed; an input of fewer than 44 bytes has nothing to spare and is
// converted the normal way. The checks above are the caller's.
RunStatus RawToWav(const std::string& input, const std::string& output, const RawFormat& format, bool fast,
                   Progress& progress, UserInterface& ui);
// Normal: the sample data, without header, into a new file. Fast: the header bytes are zeroed and the
// file renamed; a soundfile whose header is not the canonical 44 bytes, or that holds chunks after its
// data, is converted the normal way so that no metadata turns into noise. The soundtree question for a
// registered file is the caller's. *inPlace tells which way was taken.
RunStatus WavToRaw(const std::string& input, const std::string& output, bool fast, Progress& progress,
                   UserInterface& ui, bool* inPlace = nullptr);

// The two as tools. Their files are no soundtree members: the destination is the given one or the
// input's name with the other extension, and nothing is registered. "raw2wav": "rate" (Hz, 44100),
// "channels" (1 or 2), "bits" (8 or 16) and "fast"; "wav2raw": "fast" (for a registered soundfile
// after the question).
const ParameterTable& RawToWavParameterTable();
const ParameterTable& WavToRawParameterTable();
std::unique_ptr<Tool> MakeRawToWavTool();
std::unique_ptr<Tool> MakeWavToRawTool();

}  // namespace velt
