/*
 * Converts between headerless PCM data (RAW) and WAV files in both directions, both as engines and
 * as tools. The normal path copies frames through the soundfile layer in blocks of 8192 frames.
 * The fast path edits the file itself and then renames it. RAW to WAV writes a header over the
 * first WaveHeader::kSize bytes. WAV to RAW zeroes a plain header, and only when the data starts
 * right after it with nothing trailing. In the tools, RAW to WAV's SourceFormat stores the input's
 * size for Configure and Run, Configure checks the input, and Prepare picks and checks the output
 * name.
 */
#include "toolbox/raw_conversion.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <vector>

#include "core/buffered_file.h"
#include "core/companion_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "soundtree/objections.h"
#include "soundtree/registry.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

// The buffer holds 8192 × blockAlign bytes; for example, stereo 16-bit needs 32768 bytes.
constexpr std::int64_t kBlockFrames = 8192;

bool HasWavExtension(const std::string& path) {
  return SameIgnoringCase(Extension(path), "wav");
}

// Follows the case of the old extension's first letter. For example, "take.raw" becomes "take.wav"
// and "TAKE.RAW" becomes "TAKE.WAV"; a path with no extension gets the upper-case form.
std::string WithExtension(const std::string& path, const std::string& upper) {
  const std::string old = Extension(path);
  const bool lower = !old.empty() && std::islower(static_cast<unsigned char>(old.front()));
  std::string ext = upper;
  if (lower) {
    for (char& c : ext)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return WithoutExtension(path) + "." + ext;
}

// Copies frames from `in` at its position to `out` at its position, in blocks of 8192 frames, as the
// bytes they are (both sides with the 8-bit conversion off).
RunStatus CopyFrames(WaveFile& in, WaveFile& out, std::int64_t frames, Progress& progress,
                     UserInterface& ui) {
  in.SetConvert8(false);
  out.SetConvert8(false);
  std::vector<std::uint8_t> buffer;
  try {
    // blockAlign is taken as at least 1, so the buffer is never empty; a failed allocation is
    // reported and returned as OutOfMemory.
    buffer.resize(static_cast<std::size_t>(kBlockFrames * std::max<int>(1, in.Header().blockAlign)));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    return RunStatus::OutOfMemory;
  }
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t piece = std::min(kBlockFrames, frames - done);
    // A short read fails the copy; a short write is reported as a full disk.
    if (in.Read(buffer.data(), piece) != piece) return RunStatus::Failed;
    if (out.Write(buffer.data(), piece) != piece) {
      ui.Error(text::kDiskFull);
      return RunStatus::DiskFull;
    }
    done += piece;
    // A stop request counts only while frames remain, so a stop during the last block still ends
    // as Done.
    if (progress.Report(static_cast<double>(done) / static_cast<double>(frames)) == Flow::Stop &&
        done < frames) {
      return RunStatus::BrokenOff;
    }
  }
  return RunStatus::Done;
}

// A failed std::rename is reported as a write error, and the file keeps its old name.
bool Rename(const std::string& from, const std::string& to, UserInterface& ui) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  ui.Error(text::kErrorWritingFile);
  return false;
}

}  // namespace

WaveHeader RawFormat::Header() const {
  // For example, stereo 16-bit gives 2 channels of 16 bits; otherwise the header has 1 channel or
  // 8 bits.
  return WaveHeader::Pcm(stereo ? 2 : 1, samplesPerSec, sixteenBit ? 16 : 8);
}

std::string RawToWavName(const std::string& raw) {
  return WithExtension(raw, "WAV");
}
std::string WavToRawName(const std::string& wav) {
  return WithExtension(wav, "RAW");
}

// The checks run in order and the first refusal wins. Frames of 2 bytes need an even size, and
// stereo 16-bit needs a multiple of 4. For example, 1002 bytes of stereo 16-bit pass the even
// check but fail the check for 4, while mono 8-bit accepts any size.
std::optional<std::string> RawInputRefusal(const std::string& input, std::int64_t bytes,
                                           const RawFormat& format) {
  if (HasWavExtension(input)) return text::kInputNotWav;
  if (format.samplesPerSec <= 0) return text::kInvalidRate;
  if (bytes % 2 != 0 && (format.stereo || format.sixteenBit)) return fmt::sprintf(text::kOddBytes, input);
  if (bytes % 4 != 0 && format.stereo && format.sixteenBit) return fmt::sprintf(text::kNotMultipleOf4, input);
  return std::nullopt;
}

bool CheckRawInput(const std::string& input, std::int64_t bytes, const RawFormat& format, UserInterface& ui) {
  const auto refusal = RawInputRefusal(input, bytes, format);
  if (refusal) ui.Error(*refusal);
  return !refusal;
}

// A RAW output may not carry the wav extension.
bool CheckRawOutput(const std::string& output, UserInterface& ui) {
  if (!HasWavExtension(output)) return true;
  ui.Error(text::kOutputNotWav);
  return false;
}

RunStatus RawToWav(const std::string& input, const std::string& output, const RawFormat& format, bool fast,
                   Progress& progress, UserInterface& ui) {
  const WaveHeader header = format.Header();
  BufferedFile in(&ui);
  if (!in.Open(input, fast ? kOpenReadWrite : kOpenRead)) return RunStatus::Failed;
  const std::int64_t bytes = in.GetLength64();
  if (bytes < 0) return RunStatus::Failed;
  // Fast mode needs at least a header's worth of bytes; a shorter file falls through to the copy,
  // even with fast set.
  if (fast && bytes >= static_cast<std::int64_t>(WaveHeader::kSize)) {
    WaveHeader h = header;
    // For example, a 100044-byte file with a 44-byte header gets a data size of 100000 and a RIFF
    // size of 100036; the audio in those first bytes is replaced.
    h.dataSize = static_cast<std::int32_t>(bytes - static_cast<std::int64_t>(WaveHeader::kSize));
    h.riffSize = static_cast<std::int32_t>(bytes - 8);
    const auto encoded = h.Encode();
    const bool written = in.Seek(0, SeekOrigin::Begin) == 0 &&
                         in.Write(encoded.data(), static_cast<std::int64_t>(encoded.size())) ==
                             static_cast<std::int64_t>(encoded.size());
    const bool closed = in.Close();
    if (!written || !closed) {
      ui.Error(text::kErrorWritingFile);
      return RunStatus::Failed;
    }
    return Rename(input, output, ui) ? RunStatus::Done : RunStatus::Failed;
  }
  in.Close();
  WaveFile raw(&ui);
  // A RAW file has no header of its own, so its format is given when it is opened.
  if (!raw.Open(input, kOpenRead, &header)) return RunStatus::Failed;
  WaveFile out(&ui);
  if (!out.Open(output, kOpenCreateReadWrite) || !out.SetHeader(header)) return RunStatus::Failed;
  // Only whole frames are copied; a trailing partial frame is dropped.
  const RunStatus status = CopyFrames(raw, out, bytes / header.blockAlign, progress, ui);
  out.FlushHeader();
  // A failed Close turns only Done into Failed; an earlier failure keeps its own status.
  if (!out.Close() && status == RunStatus::Done) return RunStatus::Failed;
  return status;
}

RunStatus WavToRaw(const std::string& input, const std::string& output, bool fast, Progress& progress,
                   UserInterface& ui, bool* inPlace) {
  // Cleared first, so the flag is true only after a successful in-place conversion.
  if (inPlace) *inPlace = false;
  WaveFile wav(&ui);
  if (!wav.Open(input, fast ? kOpenReadWrite : kOpenRead)) return RunStatus::Failed;
  wav.SetConvert8(false);
  const WaveHeader header = wav.Header();
  // The fast path is taken only when the data sits right after a header of exactly
  // WaveHeader::kSize bytes with no chunks after it; any other layout is copied even with fast
  // set.
  const bool canonical =
      wav.DataOffset() == static_cast<std::int64_t>(WaveHeader::kSize) && !wav.HasTrailingChunks();
  if (fast && canonical) {
    const std::array<std::uint8_t, WaveHeader::kSize> zeros{};
    // The header is written by hand: the soundfile layer keeps offset 0 for its own header.
    BufferedFile file(&ui);
    // The soundfile is closed before the file is reopened for the raw write.
    wav.Close();
    const bool written = file.Open(input, kOpenReadWrite) &&
                         file.Write(zeros.data(), static_cast<std::int64_t>(zeros.size())) ==
                             static_cast<std::int64_t>(zeros.size());
    const bool closed = file.Close();
    if (!written || !closed) {
      ui.Error(text::kErrorWritingFile);
      return RunStatus::Failed;
    }
    if (!Rename(input, output, ui)) return RunStatus::Failed;
    if (inPlace) *inPlace = true;
    return RunStatus::Done;
  }
  WaveFile out(&ui);
  // The output is opened with the source's format passed in, the same form RawToWav uses for its
  // headerless input.
  if (!out.Open(output, kOpenCreateReadWrite, &header)) return RunStatus::Failed;
  const RunStatus status = CopyFrames(wav, out, wav.GetLength(), progress, ui);
  if (!out.Close() && status == RunStatus::Done) return RunStatus::Failed;
  return status;
}

namespace {

// Both tools' tables use this row, each with its own help text.
ParameterSpec FastRow(std::string help) {
  ParameterSpec fast;
  fast.key = "fast";
  fast.label = "Fast format conversion";
  fast.kind = ParameterKind::Switch;
  fast.help = std::move(help);
  return fast;
}

// A plan for files outside every soundtree: the destination given or the tool's name for it, checked.
std::optional<RunPlan> OwnPlan(const std::string& source, const std::string& destination, UserInterface& ui) {
  RunPlan plan;
  plan.source = source;
  plan.destination = destination;
  if (SamePath(plan.destination, plan.source)) {
    ui.Error(ObjectionMessage(objection::kSameName, true));
    return std::nullopt;
  }
  return plan;
}

class RawToWavTool final : public Tool {
 public:
  std::string Key() const override { return "raw2wav"; }
  std::string Caption() const override { return "RAW to WAV"; }
  ToolCode Code() const override { return ToolCode::None; }
  const ParameterTable& Parameters() const override { return RawToWavParameterTable(); }
  ToolAbilities Abilities() const override { return {false, false}; }

  // The input has no header: its format is the one the values give it.
  std::optional<WaveHeader> SourceFormat(const ParameterValues& values, const std::string& path,
                                         UserInterface& ui) override {
    BufferedFile probe(&ui);
    if (!probe.Open(path, kOpenRead)) return std::nullopt;
    // The size is stored for Configure and Run, and the header's data size is clamped to
    // 0x7fffffff.
    bytes_ = probe.GetLength64();
    if (bytes_ < 0) return std::nullopt;
    input_ = path;
    WaveHeader header = FormatOf(values).Header();
    header.dataSize = static_cast<std::int32_t>(std::min<std::int64_t>(bytes_, 0x7fffffff));
    return header;
  }

  // Relies on input_ and bytes_ from SourceFormat, so that call must come first.
  Refusals Configure(const ParameterValues& values, const WaveHeader&) override {
    format_ = FormatOf(values);
    fast_ = values.On("fast");
    Refusals refusals;
    if (auto refusal = RawInputRefusal(input_, bytes_, format_))
      refusals.messages.push_back(std::move(*refusal));
    return refusals;
  }

  std::optional<RunPlan> Prepare(ProcessingRun&, const std::string& source, const std::string& destination,
                                 RunRange, const RunOptions&, UserInterface& ui) override {
    auto plan = OwnPlan(source, destination.empty() ? RawToWavName(source) : destination, ui);
    // A nonzero result from CheckOutputName refuses the plan.
    if (plan && CheckOutputName(plan->destination, &ui) != 0) return std::nullopt;
    return plan;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    // The frame count comes from the file's size, since the input has no header.
    figures.samples = bytes_ / format_.Header().blockAlign;
    figures.json.emplace_back("fast", fast_ ? "true" : "false");
    return RawToWav(run.plan.source, run.plan.destination, format_, fast_, run.progress, run.ui);
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override { return nullptr; }

 private:
  // A channels value of 2 means stereo and any other value mono; a bits value of 16 means 16-bit
  // and any other value 8-bit.
  static RawFormat FormatOf(const ParameterValues& values) {
    return RawFormat{values.Whole("rate"), values.Whole("channels") == 2, values.Whole("bits") == 16};
  }

  std::string input_;
  std::int64_t bytes_ = 0;
  RawFormat format_;
  bool fast_ = false;
};

class WavToRawTool final : public Tool {
 public:
  std::string Key() const override { return "wav2raw"; }
  std::string Caption() const override { return "WAV to RAW"; }
  ToolCode Code() const override { return ToolCode::None; }
  const ParameterTable& Parameters() const override { return WavToRawParameterTable(); }
  ToolAbilities Abilities() const override { return {false, false}; }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    fast_ = values.On("fast");
    // A blockAlign of zero or less counts as 0 frames.
    frames_ = source.blockAlign > 0 ? source.dataSize / source.blockAlign : 0;
    return {};
  }

  std::optional<RunPlan> Prepare(ProcessingRun&, const std::string& source, const std::string& destination,
                                 RunRange, const RunOptions&, UserInterface& ui) override {
    const std::string output = destination.empty() ? WavToRawName(source) : destination;
    if (!CheckRawOutput(output, ui)) return std::nullopt;
    auto plan = OwnPlan(source, output, ui);
    // In-place conversion of a registered source asks first, since the help text says the file
    // then leaves its soundtree; a "no" cancels the plan.
    if (plan && fast_ && IsRegistered(source) && !AskYes(ui, "raw.fast-registered", text::kFastRegistered)) {
      return std::nullopt;
    }
    return plan;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    figures.samples = frames_;
    figures.json.emplace_back("fast", fast_ ? "true" : "false");
    // Kept for Report, which names the source in its fast-mode message.
    source_ = run.plan.source;
    return WavToRaw(run.plan.source, run.plan.destination, fast_, run.progress, run.ui, &inPlace_);
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override { return nullptr; }

  // --fast asked for the file itself; whether it got that or a copy is said, since the source then
  // either is gone or is still there.
  std::string Report(const RunFigures& figures) const override {
    std::string report = Tool::Report(figures);
    if (fast_) {
      report += "\n";
      // inPlace_ chooses between saying the source was converted itself and saying it was copied.
      report +=
          inPlace_ ? fmt::sprintf(text::kFastDoneInPlace, source_) : fmt::sprintf(text::kFastCopied, source_);
    }
    return report;
  }

 private:
  bool fast_ = false;
  bool inPlace_ = false;
  std::string source_;
  std::int64_t frames_ = 0;
};

}  // namespace

// The rate may be any positive 32-bit value; channels default to stereo and bits to 16.
const ParameterTable& RawToWavParameterTable() {
  static const ParameterTable table = [] {
    ParameterSpec rate;
    rate.key = "rate";
    rate.label = "Sampling rate";
    rate.unit = "Hz";
    rate.kind = ParameterKind::Whole;
    rate.defaultValue = 44100;
    rate.minimum = 1;
    rate.maximum = 2147483647;
    rate.rangeText = text::kInvalidRate;
    rate.help = "Sampling frequency in Hz (11025, 22050, 44100 or any positive number)";
    ParameterSpec channels;
    channels.key = "channels";
    channels.label = "Channels";
    channels.kind = ParameterKind::Choice;
    channels.defaultValue = 2;
    channels.entries = {{"1", 1, "mono"}, {"2", 2, "stereo"}};
    channels.help = "1 (mono) or 2 (stereo)";
    ParameterSpec bits;
    bits.key = "bits";
    bits.label = "No of bits";
    bits.kind = ParameterKind::Choice;
    bits.defaultValue = 16;
    bits.entries = {{"8", 8, "unsigned"}, {"16", 16, "signed little-endian"}};
    bits.help = "8 (unsigned) or 16 (signed little-endian)";
    return ParameterTable(
        {rate, channels, bits,
         FastRow(
             "Convert in place: the first 44 bytes of the RAW file become the header (their audio is lost) "
             "and the file is renamed")});
  }();
  return table;
}

const ParameterTable& WavToRawParameterTable() {
  static const ParameterTable table({FastRow(
      "Convert in place: the header is overwritten with zeros and the file renamed (a registered file then "
      "leaves its soundtree; a file with more than a plain header is copied instead)")});
  return table;
}

// Each call returns a new tool, so a tool's stored size, format and flags belong to that one run.
std::unique_ptr<Tool> MakeRawToWavTool() {
  return std::make_unique<RawToWavTool>();
}

std::unique_ptr<Tool> MakeWavToRawTool() {
  return std::make_unique<WavToRawTool>();
}

}  // namespace velt
