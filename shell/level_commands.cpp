/*
 * Adds the in-place level commands (scale, maximize, mute, reverse), fade in/out, the combine
 * commands (compare, mix, split, unite), smart-mute and crossfade to the shell. Each subcommand
 * gets its own LevelOptions in a shared_ptr; CLI11 fills it, and the callback hands it to a Run
 * function that stores its exit status in context.exitCode. Scale, maximize, mute and smart-mute
 * go through EditInPlace, which checks the undo buffer, opens progress and state-folder undo, and
 * calls ChangeFileInPlace. Reverse and the fades build a SessionRequest with a StateFolderUndo and
 * run the tool through RunSession. The combine commands and crossfade write new files through
 * RunWriting. StatusExit and SessionExit turn the two kinds of result into exit codes.
 */
#include "shell/level_commands.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "core/edit_file.h"
#include "core/format_time.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/run_texts.h"
#include "shell/edit_state.h"
#include "shell/tool_command.h"
#include "shell/watched_progress.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"
#include "toolbox/combine_operations.h"
#include "toolbox/combine_tools.h"
#include "toolbox/fades.h"
#include "toolbox/level_operations.h"
#include "toolbox/level_tools.h"

namespace velt::shell {

namespace {

// A single option set shared by every command here; each Run function reads only its own fields,
// plus file, range, yes and undoBuffer from EditingOptions.
struct LevelOptions : EditingOptions {
  // scale
  double factor = 1.0;
  bool findMax = false;
  // fades
  std::string ms;
  std::string samples;
  // Left empty when --level is not given; the fade tool then keeps its default, and the message
  // shows LowestFadeLevel.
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
  // 0..100, checked in RunCombine.
  int balance = 50;
  bool invert1 = false;
  bool invert2 = false;
  // 0..1000, checked in RunSmartMute.
  int fadeMs = 0;
  std::string channel = "both";
  bool adjust = false;
};

// Every status other than Done and BrokenOff counts as a failure.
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

// first and last are both inclusive, and whole marks a span taken without --range. Example:
// --range 100:200 gives first 100 and last 199.
struct Span {
  std::int64_t first;
  std::int64_t last;
  bool whole;
};

// The block of --range (END not included), or the whole file after the whole-file question.
std::optional<Span> SpanOf(const LevelOptions& o, std::int64_t length, std::int64_t rate,
                           const char* question, const char* key, UserInterface& ui, int& exit) {
  if (o.range.empty()) {
    // A tool of the run session asks its own question.
    if (question == nullptr) return Span{0, length - 1, true};
    Question q = YesNoQuestion(key, question);
    q.caption = text::kWholeFileCaption;
    // Any answer other than Yes cancels the command, so the file is never opened for change.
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
  // The end may equal the length because it is exclusive. Example: with a length of 1000, 0:1000
  // is accepted and 0:1001 is refused.
  if (range->start < 0 || range->end > length) {
    ui.Error(fmt::format(fmt::runtime(text::kRangeOutside), range->start, range->end, o.file, length));
    exit = kExitUsage;
    return std::nullopt;
  }
  return Span{range->start, range->end - 1, false};
}

// Runs an in-place operation on a soundfile with its undo state kept in the state folder: the range is
// saved for undo before the file is touched.
using InPlace = std::function<RunStatus(BufferedFile& file, Progress& progress)>;

// The steps run in this order: the undo buffer is checked before anything is opened, the undo
// object gets the progress so its saving is shown in the same caption, and observer.End follows
// the edit whether or not it succeeded. Progress is silent when the interface is quiet or JSON is
// asked for.
int EditInPlace(ShellContext& context, const std::string& path, const char* caption, std::int64_t undoBuffer,
                std::int64_t first, std::int64_t last, const InPlace& operation) {
  UserInterface& ui = context.ui;
  const std::optional<std::int64_t> frames = CheckedUndoBuffer(undoBuffer, ui);
  if (!frames) return kExitUsage;
  TerminalObserver observer(context.ui.Quiet() || context.json);
  WatchedProgress progress(observer.Begin(caption));
  StateFolderUndo undo(ui, *frames, &progress);
  const RunStatus status = ChangeFileInPlace(path, false, first, last, &undo, ui,
                                             [&](BufferedFile& file) { return operation(file, progress); });
  observer.End();
  return StatusExit(status);
}

// The exit status of a tool's run through the session: a refused value is a wrong command line, a
// refused file a failure.
int SessionExit(const RunOutcome& outcome) {
  switch (outcome.end) {
    case SessionEnd::Done:
    case SessionEnd::NothingToDo:
      return kExitOk;
    case SessionEnd::BrokenOff:
      return kExitInterrupted;
    case SessionEnd::Cancelled:
      return kExitCancelled;
    case SessionEnd::Refused:
      return kExitUsage;
    case SessionEnd::Failed:
      break;
  }
  return kExitFailure;
}

// Each run gets a fresh observer and session.
RunOutcome RunTool(ShellContext& context, Tool& tool, const ParameterValues& values,
                   const SessionRequest& request) {
  TerminalObserver observer(context.ui.Quiet() || context.json);
  RunSession session(context.ui, context.tools, observer);
  return session.Run(tool, values, request);
}

// Opens the soundfile to learn its length and format; checks that the level operations can work on it.
std::optional<WaveHeader> Inspect(const std::string& path, std::int64_t& length, UserInterface& ui) {
  // Opening read-write refuses a file that cannot be opened for writing here, before any question
  // is asked. length is set only on success.
  WaveFile file(&ui);
  if (!file.Open(path, kOpenReadWrite)) return std::nullopt;
  if (!CheckLevelFormat(file, ui)) return std::nullopt;
  length = file.GetLength();
  return file.Header();
}

// The order of these values indexes kQuestions, kKeys, kCaptions and kDone below.
enum class Level { Scale, Maximize, Mute, Reverse };

int RunLevel(Level which, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  if (o.yes) ui.SetAssumeYes(true);
  // Written as !(factor > 0) so that NaN is refused as well as zero and negative factors.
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
      // Unlike SpanOf, an end past the file is clamped instead of refused. Example: a length of
      // 1000 and --range 900:2000 give frames 900..999.
      last = std::min(range->end, length) - 1;
    }
    WaveFile file(&ui);
    if (!file.Open(o.file, kOpenRead)) return kExitFailure;
    file.SetConvert8(false);
    const auto peak = FindPeak(file, first, last);
    if (!peak) return kExitFailure;
    // MaximumGain derives the gain from the peak and the sample width.
    ui.Information(
        fmt::format("Maximum gain: {:.6g} (peak {:.6g}).", MaximumGain(*peak, format->bitsPerSample), *peak));
    return kExitOk;
  }
  // Reverse has no question here because its session asks its own, so SpanOf does not ask for it.
  static constexpr const char* kQuestions[] = {text::kScaleEntire, text::kMaximizeEntire, text::kMuteEntire,
                                               nullptr};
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
  // Casts the file handed to the operation so the level functions that take a WaveFile can be
  // called.
  const auto wave = [](BufferedFile& file) -> WaveFile& { return static_cast<WaveFile&>(file); };
  int result = kExitOk;
  switch (which) {
    case Level::Scale:
      result = EditInPlace(context, o.file, kCaptions[index], o.undoBuffer, span->first, span->last,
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
      // The look is closed before EditInPlace opens the file again for the change.
      look.Close();
      if (!peak) return kExitFailure;
      // A peak of 32767 or more stops the command before the undo state is replaced.
      if (*peak > 32766) {
        ui.Error(text::kAlreadyMaximal);
        return kExitFailure;
      }
      result = EditInPlace(context, o.file, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return Maximize(wave(file), span->first, span->last, progress, ui);
                           });
      break;
    }
    case Level::Mute:
      result = EditInPlace(context, o.file, kCaptions[index], o.undoBuffer, span->first, span->last,
                           [&](BufferedFile& file, Progress& progress) {
                             return MuteRange(wave(file), span->first, span->last, progress, ui);
                           });
      break;
    case Level::Reverse: {
      const std::optional<std::int64_t> undoFrames = CheckedUndoBuffer(o.undoBuffer, ui);
      if (!undoFrames) return kExitUsage;
      StateFolderUndo undo(ui, *undoFrames);
      SessionRequest request;
      request.source = o.file;
      request.inPlace = true;
      request.undo = &undo;
      // Turns the inclusive last back into an exclusive end for RunRange; a whole-file run leaves
      // the range unset so the session handles it.
      if (!span->whole) request.range = RunRange{span->first, span->last + 1};
      const std::unique_ptr<Tool> tool = MakeReverseTool();
      result = SessionExit(RunTool(context, *tool, tool->Parameters().Defaults(), request));
      break;
    }
  }
  if (result == kExitOk) {
    static constexpr const char* kDone[] = {"Scaled", "Maximized", "Muted", "Reversed"};
    // Prints last+1 so the range reads like --range, END not included.
    ui.Information(fmt::format("{} frames {}..{} of {}; 'velt edit undo {}' takes it back.", kDone[index],
                               span->first, span->last + 1, o.file, o.file));
  }
  return result;
}

// A whole number typed for --ms or --samples; anything else is NaN, which the tool refuses with its own
// range text.
double WholeNumber(const std::string& typed) {
  char* end = nullptr;
  // Examples: "250" gives 250, while "12ms" and "" give NaN because the parse did not reach the
  // end of the text.
  const long long value = std::strtoll(typed.c_str(), &end, 10);
  if (typed.empty() || *end != '\0') return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value);
}

// The values of a fade length and curve from --ms, --samples and --curve; false (reported) for a curve
// that is neither.
bool FadeValues(const LevelOptions& o, ParameterValues& values, UserInterface& ui) {
  // ms and samples are set only when typed, so the tool's defaults stay otherwise. lin maps to 1
  // and log maps to 0.
  if (!o.ms.empty()) values.Set("ms", WholeNumber(o.ms));
  if (!o.samples.empty()) values.Set("samples", WholeNumber(o.samples));
  if (o.curve == "lin" || o.curve == "linear") {
    values.Set("curve", 1);
  } else if (o.curve == "log" || o.curve == "logarithmic") {
    values.Set("curve", 0);
  } else {
    ui.Error(fmt::format("--curve {}: give lin or log.", o.curve));
    return false;
  }
  return true;
}

int RunFade(FadeDirection direction, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  std::int64_t length = 0;
  const std::optional<WaveHeader> format = Inspect(o.file, length, ui);
  // Inspect opens the file to get the format and length for the message and checks that it can be
  // written; the fade itself runs through the session.
  if (!format) return kExitFailure;
  const std::unique_ptr<Tool> tool = MakeFadeTool(direction);
  ParameterValues values = tool->Parameters().Defaults();
  if (!FadeValues(o, values, ui)) return kExitUsage;
  if (o.level) values.Set("level", *o.level);
  const std::optional<std::int64_t> undoFrames = CheckedUndoBuffer(o.undoBuffer, ui);
  if (!undoFrames) return kExitUsage;
  StateFolderUndo undo(ui, *undoFrames);
  SessionRequest request;
  request.source = o.file;
  request.inPlace = true;
  request.undo = &undo;
  const RunOutcome outcome = RunTool(context, *tool, values, request);
  const int result = SessionExit(outcome);
  if (outcome.end == SessionEnd::Done && length > 0) {
    // The frame count comes from what the tool reports, not from --ms.
    const std::int64_t frames = outcome.toolFigures.samples;
    ui.Information(fmt::format(
        "Faded {} {} over {} frames ({}), {} from {} dB; 'velt edit undo {}' takes it back.", o.file,
        direction == FadeDirection::In ? "in" : "out", frames, FormatTime(frames, format->samplesPerSec),
        values.Get("curve") != 0 ? "linear" : "logarithmic",
        o.level.value_or(LowestFadeLevel(format->bitsPerSample)), o.file));
  }
  return result;
}

// The outputs the user named are replaced only with --replace or a Yes typed at a terminal: the session
// asks about the destination, the tool about a second output.
int RunWriting(ShellContext& context, CombineKind kind, const LevelOptions& o, const ParameterValues& values,
               const std::string& destination, const std::string& secondOutput) {
  const std::unique_ptr<Tool> tool = MakeCombineTool(kind);
  SessionRequest request;
  request.source = o.file;
  request.destination = destination;
  request.replaceNamed = o.replace;
  // Presetting the answer to Yes lets the session replace an existing destination without asking.
  if (o.replace) context.ui.Preset(kReplaceNamedKey, "Yes");
  const RunOutcome outcome = RunTool(context, *tool, values, request);
  if (outcome.end == SessionEnd::Cancelled) {
    // The kept file the session names is reported first; otherwise split's right-channel file is
    // reported, but only if it exists on disk.
    const std::string kept = !outcome.kept.empty() ? outcome.kept : secondOutput;
    if (!kept.empty() && ::access(kept.c_str(), F_OK) == 0) ReportKeptFile(context.ui, kept);
  }
  if (outcome.end == SessionEnd::Done) {
    context.ui.Information(secondOutput.empty() ? fmt::format("Wrote {}.", destination)
                                                : fmt::format("Wrote {} and {}.", destination, secondOutput));
  }
  return SessionExit(outcome);
}

int RunCrossfade(const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  const std::unique_ptr<Tool> tool = MakeCombineTool(CombineKind::Crossfade);
  ParameterValues values = tool->Parameters().Defaults();
  values.SetText("second", o.second);
  if (!FadeValues(o, values, ui)) return kExitUsage;
  // Positions may be times: at the rate of file 1 (the crossfade refuses files of two rates).
  WaveFile first(&ui);
  if (!first.Open(o.file, kOpenRead)) return kExitFailure;
  // Positions are parsed at file 1's rate. Example: a time of one second at 48000 Hz becomes frame
  // 48000.
  const std::int64_t rate = first.Header().samplesPerSec;
  first.Close();
  std::string error;
  const auto c1 = ParsePosition(o.at1, rate, &error);
  // at-2 is parsed only if at-1 parsed, so the error holds the first failure.
  const auto c2 = c1 ? ParsePosition(o.at2, rate, &error) : std::nullopt;
  if (!c1 || !c2) {
    ui.Error(fmt::format("--at-1/--at-2: {}", error));
    return kExitUsage;
  }
  values.Set("at-1", static_cast<double>(*c1));
  values.Set("at-2", static_cast<double>(*c2));
  return RunWriting(context, CombineKind::Crossfade, o, values, o.output, {});
}

int RunCombine(CombineKind kind, const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  const std::unique_ptr<Tool> tool = MakeCombineTool(kind);
  ParameterValues values = tool->Parameters().Defaults();
  // For split, second and third are both outputs: the tool gets the right-channel name as a value,
  // and the left-channel file is the destination.
  if (kind == CombineKind::Split) {
    values.SetText("right", o.third);
    return RunWriting(context, kind, o, values, o.second, o.third);
  }
  // Unite names its second input "right" and the other kinds name it "second"; the output is
  // always third.
  values.SetText(kind == CombineKind::Unite ? "right" : "second", o.second);
  if (kind == CombineKind::Mix) {
    if (o.balance < 0 || o.balance > 100) {
      ui.Error(fmt::format("--balance {}: give a value from 0 to 100.", o.balance));
      return kExitUsage;
    }
    values.Set("balance", o.balance);
    values.Set("invert-1", o.invert1 ? 1 : 0);
    values.Set("invert-2", o.invert2 ? 1 : 0);
  }
  return RunWriting(context, kind, o, values, o.third, {});
}

int RunSmartMute(const LevelOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  // CLI11 does not require --range here, so a missing block is refused at this point.
  if (o.range.empty()) {
    ui.Error(text::kSmartMuteNoBlock);
    return kExitUsage;
  }
  std::int64_t length = 0;
  const std::optional<WaveHeader> format = Inspect(o.file, length, ui);
  if (!format) return kExitFailure;
  std::string error;
  const auto range = ParseRange(o.range, format->samplesPerSec, &error);
  // The end may equal the length, because it is exclusive.
  if (!range || range->end > length) {
    ui.Error(range ? fmt::format(fmt::runtime(text::kRangeOutside), range->start, range->end, o.file, length)
                   : fmt::format("--range {}: {}", o.range, error));
    return kExitUsage;
  }
  if (o.fadeMs < 0 || o.fadeMs > 1000) {
    ui.Error(fmt::format("--fade-ms {}: give a time from 0 to 1000 ms.", o.fadeMs));
    return kExitUsage;
  }
  SmartMuteParameters p;
  // left maps to 0, right to 1 and both to 2; anything else gives -1 and is refused.
  p.channel = o.channel == "left" ? 0 : o.channel == "right" ? 1 : o.channel == "both" ? 2 : -1;
  if (p.channel < 0) {
    ui.Error(fmt::format("--channel {}: give left, right or both.", o.channel));
    return kExitUsage;
  }
  // A mono file always uses channel 0, whatever --channel says.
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
    // AdjustBlockToZeroCrossings may move blockStart and blockEnd; everything after this uses the
    // moved edges.
    if (!AdjustBlockToZeroCrossings(look, p, ui)) return kExitFailure;
  }
  // The fade length is computed after the adjustment, so it sees the final block length.
  p.fadeLength = SmartMuteFadeLength(format->samplesPerSec, o.fadeMs, p.blockEnd - p.blockStart);
  std::int64_t first = 0;
  std::int64_t last = 0;
  // The span saved for undo and edited is derived from p and the file length, not taken from the
  // block directly.
  SmartMuteRange(p, length, first, last);
  const int result = EditInPlace(context, o.file, "Smart Mute", o.undoBuffer, first, last,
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
  // Each entry gets its own options; which is copied out of the entry because the entries array is
  // local and the callback runs after this function has returned.
  for (const Entry& entry : entries) {
    auto o = std::make_shared<LevelOptions>();
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->add_option("FILE", o->file, "The soundfile")->required();
    sub->add_option("--range", o->range,
                    "The block START:END (END not included); without it, the whole file");
    sub->add_flag("-y,--yes", o->yes, "Answer the whole-file question with Yes");
    AddUndoBufferOption(sub, o->undoBuffer);
    // --factor and --find-max exist only on scale.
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
    AddUndoBufferOption(sub, o->undoBuffer);
    sub->callback([o, direction, &context] { context.exitCode = RunFade(direction, *o, context); });
  }

  struct CombineEntry {
    const char* name;
    CombineKind which;
    const char* help;
    // Positional names in order: for split the last two are outputs, for the others the third is
    // the output.
    const char* names[3];
  };
  const CombineEntry combines[] = {
      {"compare", CombineKind::Compare, "Subtracts the contents of two soundfiles", {"A", "B", "OUT"}},
      {"mix", CombineKind::Mix, "Mixes the contents of two soundfiles", {"A", "B", "OUT"}},
      {"split",
       CombineKind::Split,
       "Splits a stereo soundfile into two mono soundfiles",
       {"IN", "LEFT", "RIGHT"}},
      {"unite",
       CombineKind::Unite,
       "Creates a stereo soundfile by means of uniting two mono soundfiles",
       {"LEFT", "RIGHT", "OUT"}},
  };
  for (const CombineEntry& entry : combines) {
    auto c = std::make_shared<LevelOptions>();
    CLI::App* sub = app.add_subcommand(entry.name, entry.help);
    sub->add_option(entry.names[0], c->file, "Input file 1")->required();
    sub->add_option(entry.names[1], c->second,
                    entry.which == CombineKind::Split ? "The left channel's file" : "Input file 2")
        ->required();
    sub->add_option(entry.names[2], c->third,
                    entry.which == CombineKind::Split ? "The right channel's file" : "The output soundfile")
        ->required();
    sub->add_flag("--replace", c->replace, "Replace existing output files");
    if (entry.which == CombineKind::Mix) {
      sub->add_option("--balance", c->balance, "0 (file 1 only) .. 100 (file 2 only); default 50");
      sub->add_flag("--invert-1", c->invert1, "Invert input 1");
      sub->add_flag("--invert-2", c->invert2, "Invert input 2");
    }
    const CombineKind which = entry.which;
    sub->callback([c, which, &context] { context.exitCode = RunCombine(which, *c, context); });
  }
  // smart-mute and crossfade each get their own single option set.
  auto m = std::make_shared<LevelOptions>();
  CLI::App* smart = app.add_subcommand("smart-mute", "Silence a block between two short fades, in place");
  smart->add_option("FILE", m->file, "The soundfile")->required();
  smart->add_option("--range", m->range, "The block START:END (END not included)");
  smart->add_option("--fade-ms", m->fadeMs, "Fade time in ms, 0..1000 (default 0)");
  smart->add_option("--channel", m->channel, "left, right or both (default both)");
  smart->add_flag("--adjust", m->adjust, "Move the block's edges out to the nearest zero crossings");
  AddUndoBufferOption(smart, m->undoBuffer);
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
