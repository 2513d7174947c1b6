#include "shell/level_commands.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/detection_file.h"
#include "core/edit_file.h"
#include "core/format_time.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "shell/edit_state.h"
#include "shell/tool_command.h"
#include "soundtree/objections.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"
#include "toolbox/combine_operations.h"
#include "toolbox/fades.h"
#include "toolbox/level_operations.h"

namespace velt::shell {

namespace {

struct LevelOptions {
  std::string file;
  std::string range;
  bool yes = false;
  std::int64_t undoBuffer = kUndoBufferFromSetup;
  // scale
  double factor = 1.0;
  bool findMax = false;
  // fades
  std::string ms;
  std::string samples;
  std::optional<int> level;
  std::string curve = "lin";
  // crossfade
  std::string second;
  std::string output;
  std::string at1;
  std::string at2;
  bool replace = false;
  // mix, split, unite, smart mute
  std::string third;
  int balance = 50;
  bool invert1 = false;
  bool invert2 = false;
  int fadeMs = 0;
  std::string channel = "both";
  bool adjust = false;
};

// Records whether the user broke the work off.
class WatchedProgress final : public Progress {
 public:
  explicit WatchedProgress(Progress& inner) : inner_(inner) {}
  Flow Report(double fraction) override {
    const Flow flow = inner_.Report(fraction);
    if (flow == Flow::Stop) stopped_ = true;
    return flow;
  }
  bool Stopped() const { return stopped_; }

 private:
  Progress& inner_;
  bool stopped_ = false;
};

int StatusExit(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return kExitOk;
    case RunStatus::BrokenOff:
      return kExitInterrupted;
    default:
      return kExitFailure;
  }
}

struct Span {
  std::int64_t first;
  std::int64_t last;
  bool whole;
};

// The block of --range (END not included), or the whole file after the whole-file question.
std::optional<Span> SpanOf(const LevelOptions& o, std::int64_t length, std::int64_t rate,
                           const char* question, const char* key, UserInterface& ui, int& exit) {
  if (o.range.empty()) {
    Question q = YesNoQuestion(key, question);
    q.caption = text::kWholeFileCaption;
    if (ui.Ask(q) != kYes) {
      exit = kExitCancelled;
      return std::nullopt;
    }
    return Span{0, length - 1, true};
  }
  std::string error;
  const auto range = ParseRange(o.range, rate, &error);
  if (!range) {
    ui.Error(fmt::format("--range {}: {}", o.range, error));
    exit = kExitUsage;
    return std::nullopt;
  }
  if (range->start < 0 || range->end > length) {
    ui.Error(fmt::format("The block {}..{} does not lie within {}, which has {} frames.", range->start,
                         range->end, o.file, length));
    exit = kExitUsage;
    return std::nullopt;
  }
  return Span{range->start, range->end - 1, false};
}

// Runs an in-place operation on a soundfile (or its detection file) with its undo state kept in the state
// folder: the range is saved for undo before the file is touched.
using InPlace = std::function<RunStatus(BufferedFile& file, Progress& progress)>;

int EditInPlace(ShellContext& context, const std::string& path, bool detection, const char* caption,
                std::int64_t undoBuffer, std::int64_t first, std::int64_t last, const InPlace& operation) {
  UserInterface& ui = context.ui;
  const std::string folder = StateFolder(ui);
  if (folder.empty()) return kExitFailure;
  FileUndoRecord record;
  if (!record.Load(folder, path, detection, ui)) return kExitFailure;
  TerminalObserver observer(context.ui.Quiet() || context.json);
  WatchedProgress progress(observer.Begin(caption));
  FileEditor editor(
      path, detection, record.State(), ui,
      {.undoBufferSize = UndoBufferFrames(undoBuffer, ui), .progress = &progress, .keeper = &record});
  if (!editor.BeginOverwrite(first, last)) {
    observer.End();
    return kExitFailure;
  }
  RunStatus status = RunStatus::Failed;
  if (std::unique_ptr<BufferedFile> file = editor.OpenFile(kOpenReadWrite)) {
    status = operation(*file, progress);
    bool closed = true;
    if (auto* wave = dynamic_cast<WaveFile*>(file.get())) closed = wave->FlushHeader();
    closed = file->Close() && closed;
    if (!closed && status == RunStatus::Done) status = RunStatus::Failed;
  }
  editor.EndOverwrite();
  observer.End();
  return StatusExit(status);
}

// Opens the soundfile to learn its length and format; checks that the level operations can work on it.
std::optional<WaveHeader> Inspect(const std::string& path, std::int64_t& length, UserInterface& ui) {
  WaveFile file(&ui);
  if (!file.Open(path, kOpenReadWrite)) return std::nullopt;
  if (!CheckLevelFormat(file, ui)) return std::nullopt;
  length = file.GetLength();
  return file.Header();
}

enum class Level { Scale, Maximize, Mute, Reverse };

int RunLevel(Level which, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  if (o.yes) ui.SetAssumeYes(true);
  if (which == Level::Scale && !o.findMax && !(o.factor > 0)) {
    ui.Error(text::kScalingFactorPositive);
    return kExitUsage;
  }
  std::int64_t length = 0;
  const std::optional<WaveHeader> format = Inspect(o.file, length, ui);
  if (!format) return kExitFailure;
  if (which == Level::Scale && o.findMax) {
    // Only a look: nothing changes, so no whole-file question.
    std::int64_t first = 0;
    std::int64_t last = length - 1;
    if (!o.range.empty()) {
      std::string error;
      const auto range = ParseRange(o.range, format->samplesPerSec, &error);
      if (!range) {
        ui.Error(fmt::format("--range {}: {}", o.range, error));
        return kExitUsage;
      }
      first = range->start;
      last = std::min(range->end, length) - 1;
    }
    WaveFile file(&ui);
    if (!file.Open(o.file, kOpenRead)) return kExitFailure;
    file.SetConvert8(false);
    const auto peak = FindPeak(file, first, last);
    if (!peak) return kExitFailure;
    ui.Information(
        fmt::format("Maximum gain: {:.6g} (peak {:.6g}).", MaximumGain(*peak, format->bitsPerSample), *peak));
    return kExitOk;
  }
  static constexpr const char* kQuestions[] = {text::kScaleEntire, text::kMaximizeEntire, text::kMuteEntire,
                                               text::kReverseEntire};
  static constexpr const char* kKeys[] = {"scale.entire", "maximize.entire", "mute.entire", "reverse.entire"};
  static constexpr const char* kCaptions[] = {"Scale", "Maximize", "Mute", "Reverse"};
  const int index = static_cast<int>(which);
  int exit = kExitOk;
  const std::optional<Span> span =
      SpanOf(o, length, format->samplesPerSec, kQuestions[index], kKeys[index], ui, exit);
  if (!span) return exit;
  const std::int64_t frames = span->last - span->first + 1;
  // A one-sample block: nothing to scale or reverse (Mute still mutes it); Maximize needs two.
  if (frames <= 0 || (frames == 1 && which != Level::Mute)) return kExitOk;
  const auto wave = [](BufferedFile& file) -> WaveFile& { return static_cast<WaveFile&>(file); };
  int result = kExitOk;
  switch (which) {
    case Level::Scale:
      result = EditInPlace(context, o.file, false, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return ScaleRange(wave(file), span->first, span->last, o.factor, progress, ui);
                           });
      break;
    case Level::Maximize: {
      // The peak decides whether anything will change at all, before the undo state is replaced.
      WaveFile look(&ui);
      if (!look.Open(o.file, kOpenRead)) return kExitFailure;
      look.SetConvert8(false);
      const auto peak = FindPeak(look, span->first, span->last);
      look.Close();
      if (!peak) return kExitFailure;
      if (*peak > 32766) {
        ui.Error(text::kAlreadyMaximal);
        return kExitFailure;
      }
      result = EditInPlace(context, o.file, false, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return Maximize(wave(file), span->first, span->last, progress, ui);
                           });
      break;
    }
    case Level::Mute:
      result = EditInPlace(context, o.file, false, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return MuteRange(wave(file), span->first, span->last, progress, ui);
                           });
      break;
    case Level::Reverse: {
      result = EditInPlace(context, o.file, false, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return ReverseRange(file, span->first, span->last, progress, ui);
                           });
      const std::string detection = DetectionFileName(o.file);
      if (result == kExitOk && ::access(detection.c_str(), F_OK) == 0 &&
          AskYes(ui, "reverse.detection", text::kReverseDetectionToo)) {
        DetectionFile det(&ui);
        if (!det.Open(detection, kOpenRead)) return kExitFailure;
        const std::int64_t detLength = det.GetLength();
        det.Close();
        const std::int64_t last = std::min(span->last, detLength - 1);
        if (last > span->first) {
          result = EditInPlace(context, detection, true, kCaptions[index], o.undoBuffer, span->first, last,
                               [&](BufferedFile& file, Progress& progress) {
                                 return ReverseRange(file, span->first, last, progress, ui);
                               });
        }
      }
      break;
    }
  }
  if (result == kExitOk) {
    static constexpr const char* kDone[] = {"Scaled", "Maximized", "Muted", "Reversed"};
    ui.Information(fmt::format("{} frames {}..{} of {}; 'velt edit undo {}' takes it back.", kDone[index],
                               span->first, span->last + 1, o.file, o.file));
  }
  return result;
}

// The fade length in frames from --ms or --samples, checked against their ranges; nullopt with the
// message (the nearest limit is named) when out of range.
std::optional<std::int64_t> FadeLength(const LevelOptions& o, const char* timeRangeText, std::int64_t rate,
                                       UserInterface& ui) {
  if (!o.samples.empty()) {
    char* end = nullptr;
    const long long samples = std::strtoll(o.samples.c_str(), &end, 10);
    const std::int64_t most = MaxFadeSamples(rate);
    if (*end != '\0' || samples < 0 || samples > most) {
      ui.Error(fmt::sprintf(text::kFadeSamplesRange, 0L, static_cast<long>(most)));
      return std::nullopt;
    }
    return samples;
  }
  long long ms = 1000;
  if (!o.ms.empty()) {
    char* end = nullptr;
    ms = std::strtoll(o.ms.c_str(), &end, 10);
    if (*end != '\0' || ms < 0 || ms > kFadeMaxMs) {
      ui.Error(fmt::sprintf(timeRangeText, 0L, static_cast<long>(kFadeMaxMs)));
      return std::nullopt;
    }
  }
  return std::min(FadeSamples(ms, rate), MaxFadeSamples(rate));
}

std::optional<bool> Linear(const std::string& curve, UserInterface& ui) {
  if (curve == "lin" || curve == "linear") return true;
  if (curve == "log" || curve == "logarithmic") return false;
  ui.Error(fmt::format("--curve {}: give lin or log.", curve));
  return std::nullopt;
}

int RunFade(FadeDirection direction, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  std::int64_t length = 0;
  const std::optional<WaveHeader> format = Inspect(o.file, length, ui);
  if (!format) return kExitFailure;
  const std::optional<bool> linear = Linear(o.curve, ui);
  if (!linear) return kExitUsage;
  const std::optional<std::int64_t> samples =
      FadeLength(o, direction == FadeDirection::In ? text::kRiseTimeRange : text::kDecayTimeRange,
                 format->samplesPerSec, ui);
  if (!samples) return kExitUsage;
  const int lowest = LowestFadeLevel(format->bitsPerSample);
  const int level = o.level.value_or(lowest);
  if (level < lowest || level > 0) {
    ui.Error(fmt::sprintf(text::kInitialLevelRange, lowest, 0));
    return kExitUsage;
  }
  if (length <= 0) return kExitOk;
  const FadeRange range = FadeRangeOf(direction, *samples, length);
  const int result = EditInPlace(
      context, o.file, false, direction == FadeDirection::In ? "Fade In" : "Fade Out", o.undoBuffer,
      range.first, range.last, [&](BufferedFile& file, Progress& progress) {
        return ApplyFade(static_cast<WaveFile&>(file), direction, *samples, level, *linear, progress, ui);
      });
  if (result == kExitOk) {
    ui.Information(fmt::format(
        "Faded {} {} over {} frames ({}), {} from {} dB; 'velt edit undo {}' takes it back.", o.file,
        direction == FadeDirection::In ? "in" : "out", range.length,
        FormatTime(range.length, format->samplesPerSec), *linear ? "linear" : "logarithmic", level, o.file));
  }
  return result;
}

int RunCrossfade(const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  WaveFile first(&ui);
  WaveFile second(&ui);
  if (!first.Open(o.file, kOpenRead) || !second.Open(o.second, kOpenRead)) return kExitFailure;
  if (!CheckLevelFormat(first, ui) || !CheckLevelFormat(second, ui)) return kExitFailure;
  const WaveHeader& a = first.Header();
  const WaveHeader& b = second.Header();
  if (a.channels != b.channels || FormatOf(a) != FormatOf(b) || a.samplesPerSec != b.samplesPerSec) {
    ui.Error(
        fmt::format("{} and {} cannot be crossfaded: they differ in the number of channels, the sampling "
                    "resolution or the sampling frequency.",
                    o.file, o.second));
    return kExitFailure;
  }
  const std::optional<bool> linear = Linear(o.curve, ui);
  if (!linear) return kExitUsage;
  const std::optional<std::int64_t> samples = FadeLength(o, text::kCrossfadeTimeRange, a.samplesPerSec, ui);
  if (!samples) return kExitUsage;
  std::string error;
  const auto c1 = ParsePosition(o.at1, a.samplesPerSec, &error);
  const auto c2 = c1 ? ParsePosition(o.at2, b.samplesPerSec, &error) : std::nullopt;
  if (!c1 || !c2) {
    ui.Error(fmt::format("--at-1/--at-2: {}", error));
    return kExitUsage;
  }
  if (CheckTwoInputs(o.output, o.file, o.second, &ui) != 0) return kExitFailure;
  if (::access(o.output.c_str(), F_OK) == 0) {
    ToolCommandLine line;
    line.replace = o.replace;
    if (!ReplaceNamedFile(context, line, o.output)) {
      ReportKeptFile(ui, o.output);
      return kExitCancelled;
    }
  }
  first.SetConvert8(false);
  second.SetConvert8(false);
  WaveFile output(&ui);
  if (!output.Open(o.output, kOpenCreateReadWrite)) return kExitFailure;
  WaveHeader format = a;
  format.dataSize = 0;
  output.SetHeader(format);
  output.SetConvert8(false);
  TerminalObserver observer(ui.Quiet() || context.json);
  Progress& progress = observer.Begin("Crossfade");
  const RunStatus status = Crossfade(first, *c1, second, *c2, *samples, *linear, output, progress, ui);
  observer.End();
  const bool flushed = output.FlushHeader();
  const bool closed = output.Close();
  if (status == RunStatus::Done && flushed && closed) {
    ui.Information(fmt::format("Wrote {}.", o.output));
    return kExitOk;
  }
  return status == RunStatus::Done ? kExitFailure : StatusExit(status);
}

// An output the user named: an existing file is replaced only with --replace or a Yes typed at a terminal.
bool MayWrite(ShellContext& context, const LevelOptions& o, const std::string& path) {
  if (::access(path.c_str(), F_OK) != 0) return true;
  ToolCommandLine line;
  line.replace = o.replace;
  if (ReplaceNamedFile(context, line, path)) return true;
  ReportKeptFile(context.ui, path);
  return false;
}

std::unique_ptr<WaveFile> CreateOutput(const std::string& path, WaveHeader format, UserInterface& ui) {
  auto file = std::make_unique<WaveFile>(&ui);
  format.dataSize = 0;
  if (!file->Open(path, kOpenCreateReadWrite) || !file->SetHeader(format)) return nullptr;
  file->SetConvert8(false);
  return file;
}

bool OpenInput(WaveFile& file, const std::string& path, UserInterface& ui) {
  if (!file.Open(path, kOpenRead) || !CheckLevelFormat(file, ui)) return false;
  file.SetConvert8(false);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  return AbsolutePath(a) == AbsolutePath(b);
}

// Runs a writing operation with its progress and closes the outputs; the exit status.
int WriteOutputs(ShellContext& context, const char* caption, std::initializer_list<WaveFile*> outputs,
                 const std::function<RunStatus(Progress&)>& operation) {
  TerminalObserver observer(context.ui.Quiet() || context.json);
  const RunStatus status = operation(observer.Begin(caption));
  observer.End();
  bool closed = true;
  for (WaveFile* out : outputs) {
    closed = out->FlushHeader() && closed;
    closed = out->Close() && closed;
  }
  if (status == RunStatus::Done && !closed) return kExitFailure;
  return StatusExit(status);
}

enum class Combine { Compare, Mix, Split, Unite };

int RunCombine(Combine which, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  WaveFile a(&ui);
  WaveFile b(&ui);
  if (which == Combine::Split) {
    if (!OpenInput(a, o.file, ui)) return kExitFailure;
    if (a.Header().channels != 2) {
      ui.Error(text::kSplitStereo);
      return kExitFailure;
    }
    if (SameFile(o.second, o.file) || SameFile(o.third, o.file)) {
      ui.Error(text::kSplitOutputInput);
      return kExitFailure;
    }
    if (SameFile(o.second, o.third)) {
      ui.Error(text::kSplitOutputsDiffer);
      return kExitFailure;
    }
    if (CheckTwoOutputs(o.file, o.second, o.third, &ui) != 0) return kExitFailure;
    if (!MayWrite(context, o, o.second) || !MayWrite(context, o, o.third)) return kExitCancelled;
    WaveHeader mono = a.Header();
    mono.channels = 1;
    mono.blockAlign = static_cast<std::int16_t>(mono.blockAlign / 2);
    mono.avgBytesPerSec /= 2;
    auto left = CreateOutput(o.second, mono, ui);
    auto right = left ? CreateOutput(o.third, mono, ui) : nullptr;
    if (!left || !right) return kExitFailure;
    const int status = WriteOutputs(context, "Split", {left.get(), right.get()}, [&](Progress& progress) {
      return Split(a, *left, *right, progress, ui);
    });
    if (status == kExitOk) ui.Information(fmt::format("Wrote {} and {}.", o.second, o.third));
    return status;
  }
  if (!OpenInput(a, o.file, ui) || !OpenInput(b, o.second, ui)) return kExitFailure;
  const char* refusal = which == Combine::Compare ? CompareRefusal(a.Header(), b.Header())
                        : which == Combine::Mix   ? MixRefusal(a.Header(), b.Header())
                                                  : UniteRefusal(a.Header(), b.Header());
  if (refusal) {
    ui.Error(refusal);
    return kExitFailure;
  }
  if (which == Combine::Mix && (SameFile(o.third, o.file) || SameFile(o.third, o.second))) {
    ui.Error(text::kMixOutputName);
    return kExitFailure;
  }
  if (which == Combine::Unite && SameFile(o.third, o.file)) {
    ui.Error(text::kUniteOutputLeft);
    return kExitFailure;
  }
  if (which == Combine::Unite && SameFile(o.third, o.second)) {
    ui.Error(text::kUniteOutputRight);
    return kExitFailure;
  }
  if (which == Combine::Mix && (o.balance < 0 || o.balance > 100)) {
    ui.Error(fmt::format("--balance {}: give a value from 0 to 100.", o.balance));
    return kExitUsage;
  }
  if (CheckTwoInputs(o.third, o.file, o.second, &ui) != 0) return kExitFailure;
  if (!MayWrite(context, o, o.third)) return kExitCancelled;
  WaveHeader format = a.Header();
  if (which == Combine::Mix) format = MixFormat(a, b);
  if (which == Combine::Unite) format = UniteFormat(a, b);
  auto out = CreateOutput(o.third, format, ui);
  if (!out) return kExitFailure;
  static constexpr const char* kCaptions[] = {"Compare", "Mix", "Split", "Unite"};
  const int status =
      WriteOutputs(context, kCaptions[static_cast<int>(which)], {out.get()}, [&](Progress& progress) {
        switch (which) {
          case Combine::Compare:
            return Compare(a, b, *out, progress, ui);
          case Combine::Mix:
            return Mix(a, b, o.balance, o.invert1, o.invert2, *out, progress, ui);
          default:
            return Unite(a, b, *out, progress, ui);
        }
      });
  if (status == kExitOk) ui.Information(fmt::format("Wrote {}.", o.third));
  return status;
}

int RunSmartMute(const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  if (o.range.empty()) {
    ui.Error(text::kSmartMuteNoBlock);
    return kExitUsage;
  }
  std::int64_t length = 0;
  const std::optional<WaveHeader> format = Inspect(o.file, length, ui);
  if (!format) return kExitFailure;
  std::string error;
  const auto range = ParseRange(o.range, format->samplesPerSec, &error);
  if (!range || range->end > length) {
    ui.Error(range ? fmt::format("The block {}..{} does not lie within {}, which has {} frames.",
                                 range->start, range->end, o.file, length)
                   : fmt::format("--range {}: {}", o.range, error));
    return kExitUsage;
  }
  if (o.fadeMs < 0 || o.fadeMs > 1000) {
    ui.Error(fmt::format("--fade-ms {}: give a time from 0 to 1000 ms.", o.fadeMs));
    return kExitUsage;
  }
  SmartMuteParameters p;
  p.channel = o.channel == "left" ? 0 : o.channel == "right" ? 1 : o.channel == "both" ? 2 : -1;
  if (p.channel < 0) {
    ui.Error(fmt::format("--channel {}: give left, right or both.", o.channel));
    return kExitUsage;
  }
  if (format->channels == 1) p.channel = 0;
  if (o.adjust && format->channels == 2 && p.channel == 2) {
    ui.Error("--adjust follows the zero crossings of one channel: give --channel left or right.");
    return kExitUsage;
  }
  p.blockStart = static_cast<std::int32_t>(range->start);
  p.blockEnd = static_cast<std::int32_t>(range->end);
  if (o.adjust) {
    WaveFile look(&ui);
    if (!look.Open(o.file, kOpenRead)) return kExitFailure;
    look.SetConvert8(false);
    if (!AdjustBlockToZeroCrossings(look, p, ui)) return kExitFailure;
  }
  p.fadeLength = SmartMuteFadeLength(format->samplesPerSec, o.fadeMs, p.blockEnd - p.blockStart);
  std::int64_t first = 0;
  std::int64_t last = 0;
  SmartMuteRange(p, length, first, last);
  const int result = EditInPlace(context, o.file, false, "Smart Mute", o.undoBuffer, first, last,
                                 [&](BufferedFile& file, Progress& progress) {
                                   return SmartMute(static_cast<WaveFile&>(file), p, progress, ui);
                                 });
  if (result == kExitOk) {
    ui.Information(
        fmt::format("Muted frames {}..{} of {} with fades of {} samples; 'velt edit undo {}' takes it "
                    "back.",
                    p.blockStart, p.blockEnd, o.file, p.fadeLength, o.file));
  }
  return result;
}

void AddUndoBuffer(CLI::App* sub, const std::shared_ptr<LevelOptions>& o) {
  sub->add_option("--undo-buffer", o->undoBuffer,
                  "Most frames kept for 'velt edit undo' (default: the setup's undo buffer size)");
}

}  // namespace

void AddLevelCommands(CLI::App& app, ShellContext& context) {
  struct Entry {
    const char* name;
    Level which;
    const char* help;
  };
  const Entry entries[] = {
      {"scale", Level::Scale, "Multiply the samples of a block (or the whole file) by a factor, in place"},
      {"maximize", Level::Maximize, "Scale a block (or the whole file) up to full level, in place"},
      {"mute", Level::Mute, "Silence a block (or the whole file), in place"},
      {"reverse", Level::Reverse, "Reverse the frame order of a block (or the whole file), in place"},
  };
  for (const Entry& entry : entries) {
    auto o = std::make_shared<LevelOptions>();
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->add_option("FILE", o->file, "The soundfile")->required();
    sub->add_option("--range", o->range,
                    "The block START:END (END not included); without it, the whole file");
    sub->add_flag("-y,--yes", o->yes, "Answer the whole-file question with Yes");
    AddUndoBuffer(sub, o);
    if (entry.which == Level::Scale) {
      sub->add_option("--factor", o->factor, "The scaling factor (greater than 0)");
      sub->add_flag("--find-max", o->findMax, "Only show the largest gain that does not clip");
    }
    const Level which = entry.which;
    sub->callback([o, which, &context] { context.exitCode = RunLevel(which, *o, context); });
  }

  CLI::App* fade = app.add_subcommand("fade", "Fade the start of a soundfile in or its end out, in place");
  fade->require_subcommand(1);
  for (const FadeDirection direction : {FadeDirection::In, FadeDirection::Out}) {
    auto o = std::make_shared<LevelOptions>();
    CLI::App* sub = fade->add_subcommand(
        direction == FadeDirection::In ? "in" : "out",
        direction == FadeDirection::In ? "Increases the volume of the audio at the beginning of the soundfile"
                                       : "Decreases the volume of the audio at the end of the soundfile");
    sub->add_option("FILE", o->file, "The soundfile")->required();
    sub->add_option("--ms", o->ms, "Fade time in milliseconds, 0..20000 (default 1000)");
    sub->add_option("--samples", o->samples, "The fade length in samples instead of --ms");
    sub->add_option("--level", o->level,
                    direction == FadeDirection::In
                        ? "Initial level in dB (-96..0, 8-bit -48..0; default the lowest)"
                        : "Final level in dB (-96..0, 8-bit -48..0; default the lowest)");
    sub->add_option("--curve", o->curve, "lin or log (default lin)");
    AddUndoBuffer(sub, o);
    sub->callback([o, direction, &context] { context.exitCode = RunFade(direction, *o, context); });
  }

  struct CombineEntry {
    const char* name;
    Combine which;
    const char* help;
    const char* names[3];
  };
  const CombineEntry combines[] = {
      {"compare", Combine::Compare, "Subtracts the contents of two soundfiles", {"A", "B", "OUT"}},
      {"mix", Combine::Mix, "Mixes the contents of two soundfiles", {"A", "B", "OUT"}},
      {"split",
       Combine::Split,
       "Splits a stereo soundfile into two mono soundfiles",
       {"IN", "LEFT", "RIGHT"}},
      {"unite",
       Combine::Unite,
       "Creates a stereo soundfile by means of uniting two mono soundfiles",
       {"LEFT", "RIGHT", "OUT"}},
  };
  for (const CombineEntry& entry : combines) {
    auto c = std::make_shared<LevelOptions>();
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->add_option(entry.names[0], c->file, "Input file 1")->required();
    sub->add_option(entry.names[1], c->second,
                    entry.which == Combine::Split ? "The left channel's file" : "Input file 2")
        ->required();
    sub->add_option(entry.names[2], c->third,
                    entry.which == Combine::Split ? "The right channel's file" : "The output soundfile")
        ->required();
    sub->add_flag("--replace", c->replace, "Replace existing output files");
    if (entry.which == Combine::Mix) {
      sub->add_option("--balance", c->balance, "0 (file 1 only) .. 100 (file 2 only); default 50");
      sub->add_flag("--invert-1", c->invert1, "Invert input 1");
      sub->add_flag("--invert-2", c->invert2, "Invert input 2");
    }
    const Combine which = entry.which;
    sub->callback([c, which, &context] { context.exitCode = RunCombine(which, *c, context); });
  }
  auto m = std::make_shared<LevelOptions>();
  CLI::App* smart = app.add_subcommand("smart-mute", "Silence a block between two short fades, in place");
  smart->add_option("FILE", m->file, "The soundfile")->required();
  smart->add_option("--range", m->range, "The block START:END (END not included)");
  smart->add_option("--fade-ms", m->fadeMs, "Fade time in ms, 0..1000 (default 0)");
  smart->add_option("--channel", m->channel, "left, right or both (default both)");
  smart->add_flag("--adjust", m->adjust, "Move the block's edges out to the nearest zero crossings");
  AddUndoBuffer(smart, m);
  smart->callback([m, &context] { context.exitCode = RunSmartMute(*m, context); });

  auto o = std::make_shared<LevelOptions>();
  CLI::App* cross = app.add_subcommand("crossfade", "Fades one soundfile into another");
  cross->add_option("A", o->file, "Input file 1 (fades out)")->required();
  cross->add_option("B", o->second, "Input file 2 (fades in)")->required();
  cross->add_option("OUT", o->output, "The output soundfile")->required();
  cross->add_option("--at-1", o->at1, "The crossfade point in file 1")->required();
  cross->add_option("--at-2", o->at2, "The crossfade point in file 2")->required();
  cross->add_option("--ms", o->ms, "Crossfade time in milliseconds, 0..20000 (default 1000)");
  cross->add_option("--samples", o->samples, "The crossfade length in samples instead of --ms");
  cross->add_option("--curve", o->curve, "lin or log (default lin)");
  cross->add_flag("--replace", o->replace, "Replace an existing OUT");
  cross->callback([o, &context] { context.exitCode = RunCrossfade(*o, context); });
}

}  // namespace velt::shell
