/*
 * Adapts the five combining operations to the run session's Tool interface. The session calls
 * SourceFormat first, which records the source and second paths and probes the second file's
 * header. Configure then refuses mismatched formats and keeps the operation's parameters in
 * members, and CheckRun and Prepare vet the output names. Run finally opens every file, creates
 * the outputs in the format the operation needs and dispatches to it. Each step reads what the
 * earlier ones stored, so they must come in that order on one instance.
 */
#include "toolbox/combine_tools.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/run_texts.h"
#include "soundtree/objections.h"
#include "toolbox/combine_operations.h"
#include "toolbox/fades.h"
#include "toolbox/level_tools.h"

namespace velt {

namespace {

// Per-kind names: the key and caption the session shows, the default destination's file name, and
// the text value that names the other file.
struct Kind {
  const char* key;
  const char* caption;
  const char* defaultName;  // the destination's, in the source's folder
  const char* secondKey;    // the text value naming the second file
};

Kind KindOf(CombineKind kind) {
  switch (kind) {
    case CombineKind::Compare:
      return {"compare", "Compare", "result.wav", "second"};
    case CombineKind::Mix:
      return {"mix", "Mix", "RESULT.WAV", "second"};
    case CombineKind::Split:
      return {"split", "Split", "LEFT.WAV", "right"};
    case CombineKind::Unite:
      return {"unite", "Unite", "STEREO.WAV", "right"};
    case CombineKind::Crossfade:
      return {"crossfade", "Crossfade", "RESULT.WAV", "second"};
  }
  // Reached only for a value outside the enumeration, which then gets an empty key and caption.
  return {"", "", "", ""};
}

// Keeps the source up to and including its last slash and appends name: "/in/a.wav" with
// "RIGHT.WAV" gives "/in/RIGHT.WAV". A source with no slash gives the bare name.
std::string Beside(const std::string& source, const std::string& name) {
  const std::size_t slash = source.find_last_of('/');
  return slash == std::string::npos ? name : source.substr(0, slash + 1) + name;
}

// When the open fails, false is returned and convert8 is left untouched.
bool OpenInput(WaveFile& file, const std::string& path) {
  if (!file.Open(path, kOpenRead)) return false;
  file.SetConvert8(false);
  return true;
}

// The header is set from EmptyLike(format) before any sample is written. If either the open or
// SetHeader fails, false is returned.
bool CreateOutput(WaveFile& file, const std::string& path, const WaveHeader& format) {
  if (!file.Open(path, kOpenCreateReadWrite) || !file.SetHeader(EmptyLike(format))) return false;
  file.SetConvert8(false);
  return true;
}

// Close runs even when the header flush failed, so the file is closed either way. The result is
// true only if both succeeded.
bool CloseOutput(WaveFile& file) {
  const bool flushed = file.FlushHeader();
  return file.Close() && flushed;
}

class CombineTool final : public Tool {
 public:
  explicit CombineTool(CombineKind kind) : kind_(kind), names_(KindOf(kind)) {}
  std::string Key() const override { return names_.key; }
  std::string Caption() const override { return names_.caption; }
  ToolCode Code() const override { return ToolCode::None; }
  const ParameterTable& Parameters() const override { return CombineParameterTable(kind_); }
  // Whole files only (ranges off), and samples wider than 16 bits are accepted.
  ToolAbilities Abilities() const override {
    ToolAbilities abilities;
    abilities.ranges = false;
    abilities.wideSamples = true;
    return abilities;
  }

  // The second file is opened with the source, so that Configure can compare the two.
  std::optional<WaveHeader> SourceFormat(const ParameterValues& values, const std::string& source,
                                         UserInterface& ui) override {
    // Split has no second input: its text value names the right-channel output, defaulting to
    // RIGHT.WAV beside the source. second_ stays empty for Split, so the probe below is skipped.
    source_ = source;
    const std::string& named = values.Text(names_.secondKey);
    if (kind_ == CombineKind::Split) {
      right_ = named.empty() ? Beside(source, "RIGHT.WAV") : named;
    } else {
      second_ = named;
    }
    std::optional<WaveHeader> format = Tool::SourceFormat(values, source, ui);
    // With no second name, the source's format comes back unprobed, and Configure then refuses
    // with the select text.
    if (!format || second_.empty()) return format;
    WaveFile probe(&ui);
    // A second file that cannot be opened makes the whole format lookup fail.
    if (!probe.Open(second_, kOpenRead)) return std::nullopt;
    secondFormat_ = probe.Header();
    secondLength_ = probe.GetLength();
    return format;
  }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    Refusals refusals;
    // Each refusal stores one message and whether it concerns the source, then returns at once, so
    // only the first problem found is reported.
    const auto refuse = [&](std::string message, bool ofSource) {
      refusals.messages.push_back(std::move(message));
      refusals.source = ofSource;
      return refusals;
    };
    // Split needs no second file; every other kind does.
    if (kind_ != CombineKind::Split && second_.empty()) return refuse(SelectText(), false);
    if (auto refusal = LevelFormatRefusal(source_, source)) return refuse(std::move(*refusal), true);
    // A named second file passes the same format check as the source.
    if (auto refusal = second_.empty() ? std::nullopt : LevelFormatRefusal(second_, secondFormat_)) {
      return refuse(std::move(*refusal), true);
    }
    sourceFormat_ = source;
    // Frames from bytes: 176400 data bytes at blockAlign 4 give 44100 frames. A zero blockAlign
    // gives 0 instead of a division by zero.
    sourceLength_ = source.blockAlign > 0 ? source.dataSize / source.blockAlign : 0;
    const char* mismatch = nullptr;
    switch (kind_) {
      case CombineKind::Compare:
        mismatch = CompareRefusal(source, secondFormat_);
        break;
      case CombineKind::Mix:
        mismatch = MixRefusal(source, secondFormat_);
        balance_ = values.Whole("balance");
        invert1_ = values.On("invert-1");
        invert2_ = values.On("invert-2");
        break;
      case CombineKind::Split:
        if (source.channels != 2) mismatch = text::kSplitStereo;
        break;
      case CombineKind::Unite:
        mismatch = UniteRefusal(source, secondFormat_);
        break;
      // Crossfade formats its own message naming both files instead of using a fixed text.
      case CombineKind::Crossfade: {
        if (source.channels != secondFormat_.channels || FormatOf(source) != FormatOf(secondFormat_) ||
            source.samplesPerSec != secondFormat_.samplesPerSec) {
          return refuse(fmt::format(fmt::runtime(text::kCrossfadeMismatch), source_, second_), true);
        }
        std::string refusal;
        // FadeFrames fills refusal when the time or sample count is out of range; that refusal is
        // marked as not the source's.
        const auto frames = FadeFrames(values, source.samplesPerSec, text::kCrossfadeTimeRange, refusal);
        if (!frames) return refuse(std::move(refusal), false);
        frames_ = *frames;
        at1_ = static_cast<std::int64_t>(values.Get("at-1"));
        at2_ = static_cast<std::int64_t>(values.Get("at-2"));
        linear_ = values.Get("curve") != 0;
        break;
      }
    }
    if (mismatch != nullptr) return refuse(mismatch, true);
    return refusals;
  }

  // Which file may not be which, in the operation's own words.
  Refusals CheckRun(const RunPlan& asked) override {
    // The output name is resolved the same way Prepare resolves it, so an empty destination is
    // compared as the default file beside the source.
    const std::string output = Destination(asked.destination, asked.source);
    const char* refusal = nullptr;
    switch (kind_) {
      case CombineKind::Compare:
      case CombineKind::Crossfade:
        // Compare and Crossfade compare the output only against the second file here.
        if (SamePath(output, second_)) refusal = text::kOutputEqualsInput;
        break;
      case CombineKind::Mix:
        if (SamePath(output, asked.source) || SamePath(output, second_)) refusal = text::kMixOutputName;
        break;
      case CombineKind::Split:
        // The test against the source comes first, so an output that matches both the source and
        // the other output reports the source rule.
        if (SamePath(output, asked.source) || SamePath(right_, asked.source)) {
          refusal = text::kSplitOutputInput;
        } else if (SamePath(output, right_)) {
          refusal = text::kSplitOutputsDiffer;
        }
        break;
      case CombineKind::Unite:
        if (SamePath(output, asked.source)) {
          refusal = text::kUniteOutputLeft;
        } else if (SamePath(output, second_)) {
          refusal = text::kUniteOutputRight;
        }
        break;
    }
    Refusals refusals;
    if (refusal != nullptr) refusals.messages.emplace_back(refusal);
    return refusals;
  }

  // Unite writes two mono inputs as one stereo file over the shorter length: 100000 and 80000 data
  // bytes give 160000. Crossfade counts both inputs in full, and the rest match the source.
  std::int64_t ResultDataBytes(const WaveHeader& source) const override {
    switch (kind_) {
      case CombineKind::Unite:
        return 2 * std::min<std::int64_t>(source.dataSize, secondFormat_.dataSize);
      case CombineKind::Crossfade:
        return std::int64_t{source.dataSize} + secondFormat_.dataSize;
      default:
        return source.dataSize;
    }
  }

  // The results belong to no soundtree: the names are checked as outputs of two inputs (or of two
  // outputs), and an existing right channel's file is replaced only with the user's word.
  std::optional<RunPlan> Prepare(ProcessingRun&, const std::string& source, const std::string& destination,
                                 RunRange, const RunOptions&, UserInterface& ui) override {
    RunPlan plan;
    plan.source = source;
    plan.destination = Destination(destination, source);
    plan.sourceLength = sourceLength_;
    // For Split, both output names are checked first. A right-channel file that already exists
    // (access with F_OK) is then replaced only if AskYes confirms.
    if (kind_ == CombineKind::Split) {
      if (CheckTwoOutputs(source, plan.destination, right_, &ui) != 0) return std::nullopt;
      if (::access(right_.c_str(), F_OK) == 0 &&
          !AskYes(ui, kReplaceNamedKey, fmt::format(fmt::runtime(text::kReplaceNamed), right_))) {
        return std::nullopt;
      }
    } else if (CheckTwoInputs(plan.destination, source, second_, &ui) != 0) {
      return std::nullopt;
    }
    return plan;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    UserInterface& ui = run.ui;
    WaveFile a(&ui), b(&ui), out(&ui), right(&ui);
    // Split never sets second_, so b stays closed for it.
    if (!OpenInput(a, run.plan.source)) return RunStatus::Failed;
    if (!second_.empty() && !OpenInput(b, second_)) return RunStatus::Failed;
    RunStatus status = RunStatus::Failed;
    switch (kind_) {
      case CombineKind::Compare:
        if (!CreateOutput(out, run.plan.destination, a.Header())) return RunStatus::Failed;
        // Compare, Mix and Unite work over the shorter input, and that length is what figures
        // report.
        figures.samples = std::min(a.GetLength(), b.GetLength());
        status = Compare(a, b, out, run.progress, ui);
        break;
      case CombineKind::Mix:
        if (!CreateOutput(out, run.plan.destination, MixFormat(a, b))) return RunStatus::Failed;
        figures.samples = std::min(a.GetLength(), b.GetLength());
        status = Mix(a, b, balance_, invert1_, invert2_, out, run.progress, ui);
        break;
      case CombineKind::Unite:
        if (!CreateOutput(out, run.plan.destination, UniteFormat(a, b))) return RunStatus::Failed;
        figures.samples = std::min(a.GetLength(), b.GetLength());
        status = Unite(a, b, out, run.progress, ui);
        break;
      case CombineKind::Crossfade:
        if (!CreateOutput(out, run.plan.destination, a.Header())) return RunStatus::Failed;
        status = Crossfade(a, at1_, b, at2_, frames_, linear_, out, run.progress, ui);
        // Crossfade's length is known only after writing, so it is read from the output.
        figures.samples = out.GetLength();
        break;
      case CombineKind::Split: {
        // The mono format halves the stereo frame: 16-bit stereo with blockAlign 4 and 176400
        // bytes per second becomes blockAlign 2 and 88200.
        WaveHeader mono = a.Header();
        mono.channels = 1;
        mono.blockAlign = static_cast<std::int16_t>(mono.blockAlign / 2);
        mono.avgBytesPerSec /= 2;
        if (!CreateOutput(out, run.plan.destination, mono) || !CreateOutput(right, right_, mono))
          return RunStatus::Failed;
        figures.samples = a.GetLength();
        // The right file is listed as written because the plan's destination names only the left
        // one.
        figures.written.push_back(right_);
        status = Split(a, out, right, run.progress, ui);
        // A failed close turns Done into Failed but leaves any other status as the operation
        // returned it.
        if (!CloseOutput(right) && status == RunStatus::Done) status = RunStatus::Failed;
        break;
      }
    }
    if (!CloseOutput(out) && status == RunStatus::Done) status = RunStatus::Failed;
    return status;
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override { return nullptr; }

 private:
  // Split is not listed because it never asks for a second file; the default case serves
  // Crossfade.
  const char* SelectText() const {
    switch (kind_) {
      case CombineKind::Compare:
        return text::kSelectCompare;
      case CombineKind::Mix:
        return text::kSelectMix;
      case CombineKind::Unite:
        return text::kSelectUnite;
      default:
        return text::kSelectCrossfade;
    }
  }

  // An empty destination becomes the kind's default name in the source's folder.
  std::string Destination(const std::string& given, const std::string& source) const {
    return given.empty() ? Beside(source, names_.defaultName) : given;
  }

  CombineKind kind_;
  Kind names_;
  // Paths set by SourceFormat: second_ is the second input (empty for Split), and right_ is
  // Split's right-channel output only.
  std::string source_;
  std::string second_;
  std::string right_;
  WaveHeader sourceFormat_{};
  // Stays zero-initialized when no second file is probed.
  WaveHeader secondFormat_{};
  std::int64_t sourceLength_ = 0;
  std::int64_t secondLength_ = 0;
  // Mix and Crossfade parameters that Configure captures for Run.
  int balance_ = 50;
  bool invert1_ = false;
  bool invert2_ = false;
  std::int64_t frames_ = 0;
  std::int64_t at1_ = 0;
  std::int64_t at2_ = 0;
  bool linear_ = true;
};

ParameterSpec FileRow(const char* key, const char* label, const char* help) {
  ParameterSpec row;
  row.key = key;
  row.label = label;
  row.kind = ParameterKind::Text;
  row.help = help;
  return row;
}

ParameterSpec SwitchRow(const char* key, const char* label, const char* help) {
  ParameterSpec row;
  row.key = key;
  row.label = label;
  row.kind = ParameterKind::Switch;
  row.help = help;
  return row;
}

// A frame position, as whole numbers from 0 up to the largest 32-bit signed value.
ParameterSpec PositionRow(const char* key, const char* label) {
  ParameterSpec row;
  row.key = key;
  row.label = label;
  row.unit = "samples";
  row.kind = ParameterKind::Whole;
  row.minimum = 0;
  row.maximum = 2147483647.0;
  row.help = fmt::format("{} (a sample position)", label);
  return row;
}

// The keys here must match the ones Configure reads and KindOf's secondKey.
ParameterTable MakeTable(CombineKind kind) {
  switch (kind) {
    case CombineKind::Compare:
      return ParameterTable({FileRow("second", "Input file 2", "The soundfile subtracted from the source")});
    case CombineKind::Mix: {
      ParameterSpec balance;
      balance.key = "balance";
      balance.label = "Balance";
      balance.unit = "%";
      balance.kind = ParameterKind::Whole;
      balance.defaultValue = 50;
      balance.minimum = 0;
      balance.maximum = 100;
      balance.help = "0 (file 1 only) .. 100 (file 2 only); default 50";
      return ParameterTable({FileRow("second", "Input file 2", "The soundfile mixed into the source"),
                             balance, SwitchRow("invert-1", "Invert", "Invert input 1"),
                             SwitchRow("invert-2", "Invert", "Invert input 2")});
    }
    case CombineKind::Split:
      return ParameterTable({FileRow("right", "Right channel file",
                                     "The right channel's file (default RIGHT.WAV beside the source)")});
    case CombineKind::Unite:
      return ParameterTable(
          {FileRow("right", "Right channel file", "The mono soundfile of the right channel")});
    case CombineKind::Crossfade:
      return ParameterTable({FileRow("second", "Input file 2", "The soundfile that fades in"),
                             PositionRow("at-1", "The crossfade point in file 1"),
                             PositionRow("at-2", "The crossfade point in file 2"),
                             FadeTimeRow(text::kCrossfadeTimeRange), FadeSamplesRow(), FadeCurveRow()});
  }
  return {};
}

}  // namespace

const ParameterTable& CombineParameterTable(CombineKind kind) {
  // Built once, on the first call. The array is indexed by the kind's integer value, so its order
  // must follow the enumeration.
  static const ParameterTable tables[] = {MakeTable(CombineKind::Compare), MakeTable(CombineKind::Mix),
                                          MakeTable(CombineKind::Split), MakeTable(CombineKind::Unite),
                                          MakeTable(CombineKind::Crossfade)};
  return tables[static_cast<int>(kind)];
}

std::unique_ptr<Tool> MakeCombineTool(CombineKind kind) {
  return std::make_unique<CombineTool>(kind);
}

}  // namespace velt
