// The conversions that change a soundfile's layout rather than its sound: mono to (pseudo)stereo with
// an optional phase inversion, stereo to mono with a balance, and any soundfile to CD format (44100
// Hz, 16-bit stereo; resampled when the rate differs, a wide word reduced with dither), with the
// records they leave in the soundtree (tool codes 18, 19, 20).
//
// Engines read frames [start, end) of an open source (start = end = −1: the whole file) in blocks of
// 16384 frames, set the destination's format, write it and complete its header; the caller closes it.
// Samples are 16-bit values; 8-bit files are converted by the soundfile layer on the way in and out,
// so an inverted 8-bit byte 0 becomes 255 just as −32768 becomes 32767. Wide files (24-bit, 32-bit,
// float) are read as float and keep their format and resolution in mono and stereo. Buffers are taken once
// per run. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/run_status.h"
#include "core/wave_header.h"
#include "run/tool.h"
#include "soundtree/tool_descriptor.h"
#include "toolbox/dither.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;

inline constexpr std::int64_t kConversionBlockFrames = 16384;
inline constexpr int kCdRate = 44100;

enum class PhaseInversion : std::int32_t { None = 0, Left = 1, Right = 2 };

// The destination formats: the source's rate and sample format with 2 channels or 1; 44100 Hz 16-bit
// stereo PCM.
WaveHeader StereoFormat(const WaveHeader& source);
WaveHeader MonoFormat(const WaveHeader& source);
WaveHeader CdFormat(const WaveHeader& source);
// 16-bit stereo PCM at 44100 Hz: what a CD track is made of.
bool IsCdFormat(const WaveHeader& format);

// (left, right) = (x, x), (−x, x) or (x, −x); −32768 inverted is 32767. A stereo source is copied.
RunStatus MakeStereo(WaveFile& source, WaveFile& destination, PhaseInversion inversion, std::int64_t start,
                     std::int64_t end, Progress& progress, UserInterface& ui);
// wL × left + wR × right with wL = (100 − balance)/100 and wR = balance/100, each negated when that
// channel is inverted, limited and truncated toward zero. A mono source is copied.
RunStatus MakeMono(WaveFile& source, WaveFile& destination, int balance, bool invertLeft, bool invertRight,
                   std::int64_t start, std::int64_t end, Progress& progress, UserInterface& ui);
// A CD-format source is copied; at 44100 Hz the channels and the word change only (8 bits widen
// exactly); any other rate is resampled with the given quality (a mono source made stereo with the
// inversion on the way). A wide source's word is reduced to 16 bits with the dither; 8- and 16-bit
// sources are limited and truncated as they always were.
RunStatus MakeCdFormat(WaveFile& source, WaveFile& destination, int quality, PhaseInversion inversion,
                       Dither dither, std::int64_t start, std::int64_t end, Progress& progress,
                       UserInterface& ui);
// The numbers the Filter Builder sees: 0 done, 1 broken off, −1 failed.
int ConversionResultCode(RunStatus status);

// Tool code 18: the inversion (int32).
struct StereoRecord {
  static constexpr std::size_t kSize = 4;
  std::int32_t inversion = 0;
  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, StereoRecord& out);
  bool operator==(const StereoRecord&) const = default;
};
// Tool code 19: balance (percent of the right channel, 0..100), invert left, invert right (int32 each).
struct MonoRecord {
  static constexpr std::size_t kSize = 12;
  std::int32_t balance = 50;
  std::int32_t invertLeft = 0;
  std::int32_t invertRight = 0;
  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, MonoRecord& out);
  bool operator==(const MonoRecord&) const = default;
};
// Tool code 20: inversion and quality (int32 each), then the dither a wide source was reduced with
// (int32: 0 none, 1 tpdf, 2 shaped; 0 in records of 8- and 16-bit sources, which are never dithered).
struct CdFormatRecord {
  static constexpr std::size_t kSize = 12;
  std::int32_t inversion = 0;
  std::int32_t quality = 8;
  std::int32_t dither = 0;
  void Encode(std::span<std::uint8_t> out) const;
  static bool Decode(std::span<const std::uint8_t> in, CdFormatRecord& out);
  bool operator==(const CdFormatRecord&) const = default;
};

// "Phase inversion: None" / "Left channel" / "Right channel".
std::string StereoParameterText(const StereoRecord& record);
// "Balance: 50% left, 50% right."
std::string MonoParameterText(const MonoRecord& record);

class StereoDescriptor final : public ToolDescriptor {
 public:
  explicit StereoDescriptor(StereoRecord record = {}) : record_(record) {}
  ToolCode Code() const override { return ToolCode::Stereo; }
  std::string Name() const override { return ToolName(ToolCode::Stereo); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return StereoParameterText(record_); }
  const StereoRecord& Record() const { return record_; }

 private:
  StereoRecord record_;
};

class MonoDescriptor final : public ToolDescriptor {
 public:
  explicit MonoDescriptor(MonoRecord record = {}) : record_(record) {}
  ToolCode Code() const override { return ToolCode::Mono; }
  std::string Name() const override { return ToolName(ToolCode::Mono); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return MonoParameterText(record_); }
  const MonoRecord& Record() const { return record_; }

 private:
  MonoRecord record_;
};

// The CD-format result shows no parameter text.
class CdFormatDescriptor final : public ToolDescriptor {
 public:
  explicit CdFormatDescriptor(CdFormatRecord record = {}) : record_(record) {}
  ToolCode Code() const override { return ToolCode::CdFormat; }
  std::string Name() const override { return ToolName(ToolCode::CdFormat); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override { return {}; }
  const CdFormatRecord& Record() const { return record_; }

 private:
  CdFormatRecord record_;
};

// The three as tools, each refusing a source that already has the layout it would make. "mono":
// "balance" (0 to 100, 50), "invert-left", "invert-right"; "stereo": "invert" (none, left, right);
// "cd-format": "invert", "quality" (very-good, good) and "dither" (none, tpdf, shaped; tpdf) for a wide
// source; a source already in CD format is nothing to do.
const ParameterTable& MonoParameterTable();
const ParameterTable& StereoParameterTable();
const ParameterTable& CdFormatParameterTable();
std::unique_ptr<Tool> MakeMonoTool();
std::unique_ptr<Tool> MakeStereoTool();
std::unique_ptr<Tool> MakeCdFormatTool();

}  // namespace velt
