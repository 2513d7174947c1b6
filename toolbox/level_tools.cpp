/*
 * Builds the Reverse and Fade tools of the run session and the helpers they share with other
 * tools. ChangeFileInPlace is the common in-place path: it starts the undo, opens the file
 * read/write, hands it to a change callback, brings the header up to date, closes it and ends the
 * undo. LevelTool records the source path in SourceFormat so that FormatRefusals can name it
 * later. FadeTool's Configure stores the fade length, level, curve and time that Run and
 * Descriptor read, so Configure has to run before either of them. Both tools' Run methods either
 * change the source through ChangeFileInPlace or write a new destination and finish with Closed.
 */
#include "toolbox/level_tools.h"

#include <fmt/printf.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "core/detection_file.h"
#include "core/frame_copy.h"
#include "core/progress.h"
#include "core/sample_format.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "soundtree/tool_descriptor.h"
#include "toolbox/level_operations.h"

namespace velt {

// Only a format that FormatOf maps to SampleFormat::Unknown is refused; the path fills the
// message's printf-style %s.
std::optional<std::string> LevelFormatRefusal(const std::string& path, const WaveHeader& format) {
  if (FormatOf(format) != SampleFormat::Unknown) return std::nullopt;
  return fmt::sprintf(text::kEightOrSixteenBits, path);
}

RunStatus ChangeFileInPlace(const std::string& path, bool detection, std::int64_t first, std::int64_t last,
                            InPlaceUndo* undo, UserInterface& ui,
                            const std::function<RunStatus(BufferedFile&)>& change) {
  // If Begin refuses, the function returns Failed before the file is opened, so the file stays
  // untouched.
  if (undo != nullptr && !undo->Begin(path, detection, first, last)) return RunStatus::Failed;
  // Starting at Failed means a file that cannot be opened returns Failed without running change.
  RunStatus status = RunStatus::Failed;
  {
    // Because the unique_ptr lives in this block, the file object is destroyed before the undo's
    // End runs.
    std::unique_ptr<BufferedFile> file;
    if (detection) {
      file = std::make_unique<DetectionFile>(&ui);
    } else {
      file = std::make_unique<WaveFile>(&ui);
    }
    if (file->Open(path, kOpenReadWrite)) {
      // Only a WaveFile has convert8 and a header to flush; for a DetectionFile the cast gives
      // null and both steps are skipped.
      auto* wave = dynamic_cast<WaveFile*>(file.get());
      if (wave) wave->SetConvert8(false);
      status = change(*file);
      bool closed = wave == nullptr || wave->FlushHeader();
      // Close runs even when FlushHeader failed. A failure in either step turns only Done into
      // Failed, so a BrokenOff or Failed status is kept.
      closed = file->Close() && closed;
      if (!closed && status == RunStatus::Done) status = RunStatus::Failed;
    }
  }
  // Also after a failure or a Break: the undo then knows the file changed and brings the range back.
  if (undo != nullptr && !undo->End() && status == RunStatus::Done) status = RunStatus::Failed;
  return status;
}

ParameterSpec FadeCurveRow() {
  ParameterSpec curve;
  curve.key = "curve";
  curve.label = "Curve";
  curve.kind = ParameterKind::Choice;
  curve.defaultValue = 1;
  // FadeTool reads any curve value other than 0 as linear.
  curve.entries = {{"lin", 1, "li&n."}, {"log", 0, "l&og."}};
  curve.help = "lin or log (default lin)";
  return curve;
}

ParameterSpec FadeTimeRow(const char* rangeText) {
  ParameterSpec ms;
  ms.key = "ms";
  ms.label = "Time in miliseconds";
  ms.unit = "ms";
  ms.kind = ParameterKind::Whole;
  ms.defaultValue = 1000;
  ms.minimum = 0;
  ms.maximum = kFadeMaxMs;
  // The range text is printf-style and receives two longs, 0 and kFadeMaxMs.
  ms.rangeText = fmt::sprintf(rangeText, 0L, static_cast<long>(kFadeMaxMs));
  ms.help = "The time in milliseconds, 0..20000 (default 1000)";
  return ms;
}

ParameterSpec FadeSamplesRow() {
  ParameterSpec samples;
  samples.key = "samples";
  samples.label = "Number of samples";
  samples.unit = "samples";
  samples.kind = ParameterKind::Whole;
  // The default of -1 is the "from-ms" entry, and FadeFrames takes it to mean that the length
  // follows "ms".
  samples.defaultValue = -1;
  samples.minimum = 0;
  samples.maximum = std::numeric_limits<std::int32_t>::max();
  samples.maximumText = "20 s of the source";
  samples.entries = {{"from-ms", -1, "the length follows --ms"}};
  samples.help = "The length in samples instead of --ms";
  return samples;
}

std::optional<std::int64_t> FadeFrames(const ParameterValues& values, std::int64_t samplesPerSec,
                                       const char* timeRangeText, std::string& refusal) {
  const std::int64_t most = MaxFadeSamples(samplesPerSec);
  const double samples = values.Get("samples");
  if (samples != -1) {
    // Written as a negated test so that a NaN is refused along with values out of range. An
    // accepted fraction is truncated: 1.5 gives 1 frame.
    if (!(samples >= 0 && samples <= static_cast<double>(most))) {
      refusal = fmt::sprintf(text::kFadeSamplesRange, 0L, static_cast<long>(most));
      return std::nullopt;
    }
    return static_cast<std::int64_t>(samples);
  }
  const double ms = values.Get("ms");
  if (!(ms >= 0 && ms <= kFadeMaxMs)) {
    refusal = fmt::sprintf(timeRangeText, 0L, static_cast<long>(kFadeMaxMs));
    return std::nullopt;
  }
  // The time is truncated to whole milliseconds before it is converted, and the result is capped
  // at the rate's MaxFadeSamples.
  return std::min(FadeSamples(static_cast<std::int64_t>(ms), samplesPerSec), most);
}

namespace {

// A tool over one soundfile that the level operations can read: the source's path is kept for the
// refusal of a format they cannot.
class LevelTool : public Tool {
 public:
  std::optional<WaveHeader> SourceFormat(const ParameterValues& values, const std::string& source,
                                         UserInterface& ui) override {
    // The path has to be kept here because Configure receives only the header, not the source
    // name.
    path_ = source;
    return Tool::SourceFormat(values, source, ui);
  }

 protected:
  Refusals FormatRefusals(const WaveHeader& source) const {
    Refusals refusals;
    if (auto refusal = LevelFormatRefusal(path_, source)) {
      refusals.messages.push_back(std::move(*refusal));
      // The flag marks the refusal as one about the source file rather than about a parameter.
      refusals.source = true;
    }
    return refusals;
  }

  // The source's frames as they are, into the new destination (convert8 off on both).
  static bool OpenWholeRun(const ToolRun& run, WaveFile& source, WaveFile& destination) {
    if (!OpenRunFiles(run, source, destination)) return false;
    source.SetConvert8(false);
    destination.SetConvert8(false);
    return true;
  }

  static RunStatus Closed(WaveFile& destination, RunStatus status) {
    const bool flushed = destination.FlushHeader();
    const bool closed = destination.Close();
    // The header is flushed and the file closed whatever the status. For example, a BrokenOff run
    // whose close fails stays BrokenOff; only Done becomes Failed.
    return (flushed && closed) || status != RunStatus::Done ? status : RunStatus::Failed;
  }

  std::string path_;
};

class ReverseTool final : public LevelTool {
 public:
  std::string Key() const override { return "reverse"; }
  std::string Caption() const override { return "Reverse"; }
  ToolCode Code() const override { return ToolCode::Reverse; }
  const ParameterTable& Parameters() const override { return ReverseParameterTable(); }
  ToolAbilities Abilities() const override {
    ToolAbilities abilities;
    abilities.wideSamples = true;
    abilities.editsInPlace = true;
    return abilities;
  }
  std::optional<Question> WholeFileQuestion() const override {
    Question question = YesNoQuestion("reverse.entire", text::kReverseEntire);
    question.caption = text::kWholeFileCaption;
    return question;
  }

  Refusals Configure(const ParameterValues&, const WaveHeader& source) override {
    return FormatRefusals(source);
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    if (run.inPlace) return InPlace(run, figures);
    WaveFile source(&run.ui), destination(&run.ui);
    if (run.plan.range.WholeFile()) {
      if (!OpenWholeRun(run, source, destination)) return RunStatus::Failed;
      figures.samples = source.GetLength();
      // ReverseFile returns 0 for done, 1 for broken off and anything else for failure, which the
      // conditional maps to a RunStatus.
      const int status = ReverseFile(source, destination, run.progress);
      return Closed(destination, status == 0   ? RunStatus::Done
                                 : status == 1 ? RunStatus::BrokenOff
                                               : RunStatus::Failed);
    }
    // A range run: the frame made the destination a copy of the source.
    if (!destination.Open(run.plan.destination, kOpenReadWrite)) return RunStatus::Failed;
    destination.SetConvert8(false);
    // range.end is exclusive, so a range with start 100 and end 200 gives 100 samples, and
    // ReverseRange is given last = 199.
    figures.samples = run.plan.range.end - run.plan.range.start;
    return Closed(destination, ReverseRange(destination, run.plan.range.start, run.plan.range.end - 1,
                                            run.progress, run.ui));
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<NamedToolDescriptor>(ToolCode::Reverse, ToolName(ToolCode::Reverse));
  }

 private:
  RunStatus InPlace(const ToolRun& run, ToolFigures& figures) {
    const std::string& path = run.plan.source;
    const bool whole = run.plan.range.WholeFile();
    const std::int64_t first = whole ? 0 : run.plan.range.start;
    // For a whole-file run the range is 0 .. sourceLength - 1. Otherwise the exclusive end is
    // turned into an inclusive last: start 100 and end 200 give 100 .. 199.
    const std::int64_t last = whole ? run.plan.sourceLength - 1 : run.plan.range.end - 1;
    figures.samples = last - first + 1;
    // A one-sample block stays as it is.
    if (last <= first) return RunStatus::Done;
    const RunStatus status = ChangeFileInPlace(
        path, false, first, last, run.undo, run.ui,
        [&](BufferedFile& file) { return ReverseRange(file, first, last, run.progress, run.ui); });
    const std::string detection = DetectionFileName(path);
    // The detection file is offered only after the soundfile was reversed with Done, only if a
    // file of that name exists, and only when the user answers yes.
    if (status != RunStatus::Done || ::access(detection.c_str(), F_OK) != 0 ||
        !AskYes(run.ui, "reverse.detection", text::kReverseDetectionToo)) {
      return status;
    }
    std::int64_t detectionLength = 0;
    {
      // The file is opened read-only in its own block, so it is closed again before
      // ChangeFileInPlace reopens it read/write.
      DetectionFile look(&run.ui);
      if (!look.Open(detection, kOpenRead)) return RunStatus::Failed;
      detectionLength = look.GetLength();
    }
    // A shorter detection file is reversed only as far as it reaches. For example, last 199 with a
    // detection length of 150 gives 149. If nothing past first remains, the run ends as Done and
    // the file is not listed as written.
    const std::int64_t detectionLast = std::min(last, detectionLength - 1);
    if (detectionLast <= first) return RunStatus::Done;
    // The detection file is listed before it is changed, so it is listed even when that change
    // fails.
    figures.written.push_back(detection);
    return ChangeFileInPlace(
        detection, true, first, detectionLast, run.undo, run.ui,
        [&](BufferedFile& file) { return ReverseRange(file, first, detectionLast, run.progress, run.ui); });
  }
};

class FadeTool final : public LevelTool {
 public:
  // The direction is fixed for the tool's lifetime and chooses the key, the caption, the code and
  // the parameter table.
  explicit FadeTool(FadeDirection direction) : direction_(direction) {}
  std::string Key() const override { return In() ? "fade-in" : "fade-out"; }
  std::string Caption() const override { return In() ? "Fade In" : "Fade Out"; }
  ToolCode Code() const override { return In() ? ToolCode::FadeIn : ToolCode::FadeOut; }
  const ParameterTable& Parameters() const override { return FadeParameterTable(direction_); }
  ToolAbilities Abilities() const override {
    ToolAbilities abilities;
    abilities.ranges = false;
    abilities.wideSamples = true;
    abilities.editsInPlace = true;
    return abilities;
  }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    Refusals refusals = FormatRefusals(source);
    // A format refusal comes back alone; the parameters are not checked for a file the operations
    // cannot take.
    if (!refusals.Empty()) return refusals;
    std::string refusal;
    const auto frames = FadeFrames(values, source.samplesPerSec,
                                   In() ? text::kRiseTimeRange : text::kDecayTimeRange, refusal);
    const int lowest = LowestFadeLevel(source.bitsPerSample);
    const double level = values.Get("level");
    // Infinity is both the default and the "lowest" entry, and it stands for the bit depth's
    // lowest level.
    level_ = std::isfinite(level) ? values.Whole("level") : lowest;
    // The level is checked only when the length was accepted, so at most one refusal is returned.
    if (frames && (level_ < lowest || level_ > 0))
      refusal = fmt::sprintf(text::kInitialLevelRange, lowest, 0);
    if (!refusal.empty()) {
      refusals.messages.push_back(std::move(refusal));
      return refusals;
    }
    frames_ = *frames;
    // The record keeps the time; a length given in samples is kept as the time it lasts.
    timeMs_ = values.Get("samples") >= 0 && source.samplesPerSec > 0
                  ? static_cast<std::int32_t>(frames_ * 1000 / source.samplesPerSec)
                  : values.Whole("ms");
    linear_ = values.Get("curve") != 0;
    return refusals;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    if (run.inPlace) {
      const std::int64_t length = run.plan.sourceLength;
      // An empty source is left as it is and reported as Done.
      if (length <= 0) return RunStatus::Done;
      // Only the frames that the fade covers are passed as the range, so the undo saves just that
      // stretch.
      const FadeRange range = FadeRangeOf(direction_, frames_, length);
      figures.samples = range.length;
      figures.json.emplace_back("fadeFrames", std::to_string(range.length));
      return ChangeFileInPlace(run.plan.source, false, range.first, range.last, run.undo, run.ui,
                               [&](BufferedFile& file) {
                                 // The cast holds because ChangeFileInPlace with detection false
                                 // opens a WaveFile.
                                 return ApplyFade(static_cast<WaveFile&>(file), direction_, frames_, level_,
                                                  linear_, run.progress, run.ui);
                               });
    }
    WaveFile source(&run.ui), destination(&run.ui);
    if (!OpenWholeRun(run, source, destination)) return RunStatus::Failed;
    const std::int64_t length = source.GetLength();
    figures.samples = length;
    // The copy and the fade each report through their own ProgressShare of run.progress.
    ProgressShare copying(run.progress, 0, 0.5);
    if (CopyFrames(source, destination, 0, length, 0, true, 0, 100, &copying, &run.ui) != 0) {
      // A failed copy still flushes and closes the destination before Failed is returned.
      return Closed(destination, RunStatus::Failed);
    }
    ProgressShare fading(run.progress, 0.5, 0.5);
    return Closed(destination, ApplyFade(destination, direction_, frames_, level_, linear_, fading, run.ui));
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    // The narrowing cast relies on Configure having limited level_ to the lowest fade level .. 0.
    return std::make_unique<FadeDescriptor>(Code(), timeMs_, linear_, static_cast<std::int16_t>(level_));
  }

 private:
  bool In() const { return direction_ == FadeDirection::In; }

  FadeDirection direction_;
  // These fields keep their defaults until Configure succeeds; a refused Configure leaves frames_,
  // timeMs_ and linear_ unchanged.
  std::int64_t frames_ = 0;
  std::int32_t timeMs_ = 1000;
  int level_ = -96;
  bool linear_ = true;
};

}  // namespace

const ParameterTable& ReverseParameterTable() {
  // Reverse has no parameters, so the table is empty; it is a static built on first use.
  static const ParameterTable table;
  return table;
}

const ParameterTable& FadeParameterTable(FadeDirection direction) {
  static const auto make = [](FadeDirection d) {
    const bool in = d == FadeDirection::In;
    ParameterSpec level;
    level.key = "level";
    level.label = in ? "Initial Level [dB]" : "Final Level [dB]";
    level.unit = "dB";
    level.kind = ParameterKind::Whole;
    level.minimum = -96;
    level.maximum = 0;
    level.defaultValue = std::numeric_limits<double>::infinity();
    level.entries = {
        {"lowest", std::numeric_limits<double>::infinity(), "-96 dB, or -48 dB for 8-bit files"}};
    // This text always shows -96 .. 0, while the 8-bit bound is enforced in Configure through
    // LowestFadeLevel.
    level.rangeText = fmt::sprintf(text::kInitialLevelRange, -96, 0);
    level.help = in ? "Initial level in dB (-96..0, 8-bit -48..0; default the lowest)"
                    : "Final level in dB (-96..0, 8-bit -48..0; default the lowest)";
    return ParameterTable({FadeTimeRow(in ? text::kRiseTimeRange : text::kDecayTimeRange), FadeSamplesRow(),
                           level, FadeCurveRow()});
  };
  // Both tables are built on the first call, whichever direction is asked for, and are only read
  // after that.
  static const ParameterTable in = make(FadeDirection::In);
  static const ParameterTable out = make(FadeDirection::Out);
  return direction == FadeDirection::In ? in : out;
}

// Each call makes a new, independent tool.
std::unique_ptr<Tool> MakeReverseTool() {
  return std::make_unique<ReverseTool>();
}

std::unique_ptr<Tool> MakeFadeTool(FadeDirection direction) {
  return std::make_unique<FadeTool>(direction);
}

}  // namespace velt
