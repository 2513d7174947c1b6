#include "shell/denoise_command.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/data_folder.h"
#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "run/processing_run.h"
#include "run/run_progress.h"
#include "run/run_report.h"
#include "shell/toolbox_commands.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_library.h"
#include "spectral/noise_reducer.h"
#include "spectral/spectral_tools.h"
#include "spectral/texts.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

struct NoiseOptions {
  NoiseTool tool = NoiseTool::DeNoise;
  ToolRunOptions run;
  std::string value;  // empty: the tool's default
  std::string frameSize;
  std::string smoothingRange;
  std::string carving;
  std::string overlay;
  std::string noisePrint;
  std::string testAt;
  double testSeconds = kDefaultLocalSeconds;
  std::string testOutput;
  bool keep = false;
  RegistrationOptions registration;
};

const char* ToolWord(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? "DeNoise" : "DeHiss";
}
const char* ValueWord(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? "weight" : "gain";
}

// "Very small" -> "verysmall": what is left of a label once case, blanks, hyphens and underscores go.
std::string Folded(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// "Very small" -> "very-small", the spelling the help shows.
std::string OptionWord(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p)
    out.push_back(*p == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  return out;
}

std::string ChoiceWords(bool carving) {
  std::vector<std::string> words;
  const int entries = carving ? kCarvingEntries : kListEntries;
  for (int i = 0; i < entries; ++i)
    words.push_back(OptionWord(carving ? CarvingLabel(i) : ListLabel(i)));
  return fmt::format("{}", fmt::join(words, ", "));
}

// Reads one of the four lists into *index (kept when the option was not given).
bool ReadChoice(const std::string& option, const std::string& text, bool carving, std::int32_t* index,
                UserInterface& ui) {
  if (text.empty()) return true;
  const auto choice = ParseListChoice(text, carving);
  if (!choice) {
    ui.Error(fmt::format("{} {}: choose one of {}.", option, text, ChoiceWords(carving)));
    return false;
  }
  *index = *choice;
  return true;
}

// The message refuses the run for a reason that lies in the files, not in the command line.
bool IsFileRefusal(const std::string& message) {
  return message == text::kNoisePrintNotSelected || message == text::kIncompatibleNoisePrint;
}

struct CommandState {
  NoiseReductionSettings settings;
  CurrentNoisePrint noisePrint;  // DeNoise
  WaveHeader format;
  std::int64_t length = 0;
};

// The current NoisePrint, after --noiseprint NAME made that library entry current (and kept it so).
bool LoadNoisePrint(const NoiseOptions& o, CurrentNoisePrint& current, UserInterface& ui) {
  const std::string folder = ProgramDataFolder();
  if (folder.empty()) {
    ui.Error("There is no folder for the program's data: set VELT_DATA_DIR or HOME.");
    return false;
  }
  current.Load(folder, &ui);
  if (o.noisePrint.empty()) return true;
  NoisePrintLibrary library(folder);
  if (!library.Load(ui)) return false;
  const int index = library.Find(o.noisePrint);
  if (index < 0) {
    ui.Error(fmt::sprintf(text::kNoSuchNoisePrint, o.noisePrint));
    return false;
  }
  return library.Select(index, current, ui) && current.Save(folder, &ui);
}

void ExplainMissingNoisePrint(UserInterface& ui) {
  ui.Information(
      "NoisePrint: none. Take one from a stretch of noise with 'velt noiseprint take SOURCE --block "
      "START:END', or "
      "make one of the library current with --noiseprint NAME.");
}

NoiseReductionJob JobOf(const NoiseOptions& o, const CommandState& state, UserInterface& ui) {
  NoiseReductionJob job = NoiseReductionJob::From(o.tool, state.settings);
  if (o.tool == NoiseTool::DeNoise) job.noisePrint = &state.noisePrint.Record();
  job.ui = &ui;
  return job;
}

// Moves the temporary result to the name the user gave; a copy when the two lie on different disks.
bool MoveResult(const std::string& from, const std::string& to, UserInterface& ui) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error) return true;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    ui.Error(fmt::format("The test result could not be written to {}: {}.", to, error.message()));
    return false;
  }
  std::filesystem::remove(from, error);
  return true;
}

int TestRun(ShellContext& context, const NoiseOptions& o, CommandState& state, ToolUserInterface& ui) {
  std::string error;
  const auto position = ParsePosition(o.testAt, state.format.samplesPerSec, &error);
  if (!position) {
    ui.Error(fmt::format("--test-at {}: {}.", o.testAt, error));
    return kExitUsage;
  }
  if (*position >= state.length) {
    ui.Error(fmt::format("--test-at {} lies past the end of the soundfile, which has {} samples.", o.testAt,
                         state.length));
    return kExitUsage;
  }
  // The local range is clipped to the file anyway; a longer time (even an infinite one) means the whole
  // file, and must not overflow the frame count.
  const double seconds =
      std::min(o.testSeconds, 2.0 * static_cast<double>(state.length + 1) / state.format.samplesPerSec);
  WaveFile source(&ui);
  if (!source.Open(o.run.source, kOpenRead)) return kExitFailure;
  NoiseReductionJob job = JobOf(o, state, ui);
  job.source = &source;
  NoiseReductionTestResult test;
  {
    BreakScope breakScope;
    TerminalProgress bar(fmt::format("{} test", ToolWord(o.tool)));
    RunProgress progress(bar, false);
    job.progress = &progress;
    test = RunNoiseReductionTest(job, *position, seconds, TemporaryFolder::Standard());
    bar.Finish();
  }
  const RunStatus status = test.result.status;
  if (status != RunStatus::Done && status != RunStatus::BrokenOff) {
    if (!test.path.empty()) std::filesystem::remove(test.path);
    return kExitFailure;
  }
  std::string kept;
  if (!o.testOutput.empty()) {
    if (!MoveResult(test.path, o.testOutput, ui)) {
      std::filesystem::remove(test.path);
      return kExitFailure;
    }
    kept = o.testOutput;
  } else if (o.keep) {
    kept = test.path;
  }
  if (context.json) {
    fmt::print("{}\n", JsonObject()
                           .Add("tool", ToolWord(o.tool))
                           .Add("test", true)
                           .Add("source", o.run.source)
                           .Add("start", test.start)
                           .Add("end", test.end)
                           .Add("samples", test.result.samplesWritten)
                           .Add("interrupted", status == RunStatus::BrokenOff)
                           .Add("result", kept.empty() ? test.path : kept)
                           .Add("kept", !kept.empty())
                           .str());
  } else if (!kept.empty()) {
    fmt::print("{} test run of samples {} to {}: the result is in {}.\n", ToolWord(o.tool), test.start,
               test.end - 1, kept);
  } else {
    fmt::print(
        "{} test run of samples {} to {}: the result was written to {} and is removed again "
        "(--keep or --test-output FILE keeps it).\n",
        ToolWord(o.tool), test.start, test.end - 1, test.path);
  }
  if (kept.empty()) std::filesystem::remove(test.path);
  return status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

std::string RangeText(const RunRange& range) {
  return fmt::format("samples {} to {}", range.start, range.end - 1);
}

int Run(ShellContext& context, const NoiseOptions& o) {
  TerminalUserInterface& terminal = context.ui;
  ApplyAnswers(context, o.run);
  PresetRegistration(terminal, o.registration, o.run.yes);
  ToolUserInterface ui(terminal);
  const bool testRun = !o.testAt.empty();
  if (testRun && !o.run.destination.empty()) {
    ui.Error("A test run writes no destination; name its result with --test-output FILE.");
    return kExitUsage;
  }

  // What the command line says, before any file is looked at.
  CommandState state;
  NoiseReductionSettings& s = state.settings;
  s = NoiseReductionSettings::Defaults(o.tool);
  if (!o.value.empty()) {
    int listIndex = 0;
    const auto value = ParseNoiseValue(o.tool, o.value, &listIndex);
    if (!value) {
      const auto steps = ScrollSteps(o.tool);
      ui.Error(fmt::format("--{} {}: give a number from {} to {} or one of {}.", ValueWord(o.tool), o.value,
                           FormatValue(steps.front()), FormatValue(steps.back()), ChoiceWords(false)));
      return kExitUsage;
    }
    s.value = *value;
    s.valueListIndex = listIndex;
  }
  if (!ReadChoice("--frame-size", o.frameSize, false, &s.frameSize, ui) ||
      !ReadChoice("--smoothing-range", o.smoothingRange, false, &s.smoothingRange, ui) ||
      !ReadChoice("--carving", o.carving, true, &s.frequencyCarving, ui) ||
      !ReadChoice("--overlay", o.overlay, false, &s.overlay, ui)) {
    return kExitUsage;
  }

  {
    WaveFile probe(&ui);
    if (!probe.Open(o.run.source, kOpenRead)) return kExitFailure;
    state.format = probe.Header();
    state.length = probe.GetLength();
  }
  if (o.tool == NoiseTool::DeNoise && !LoadNoisePrint(o, state.noisePrint, ui)) return kExitFailure;

  // The dialog's refusals, in its order.
  NoiseReductionRequest request;
  request.tool = o.tool;
  request.settings = s;
  request.sourcePath = o.run.source;
  request.outputPath = testRun ? o.testOutput : o.run.destination;
  request.sourceFormat = &state.format;
  request.noisePrint = &state.noisePrint;
  if (testRun) request.localSeconds = o.testSeconds;
  if (const auto refusal = CheckNoiseReductionRequest(request)) {
    ui.Error(*refusal);
    if (*refusal == text::kNoisePrintNotSelected) ExplainMissingNoisePrint(ui);
    return IsFileRefusal(*refusal) ? kExitFailure : kExitUsage;
  }
  if (testRun) return TestRun(context, o, state, ui);

  // A range the engine cannot run is refused before the source is registered or a file is written.
  const auto range = ReadRange(o.run, ui);
  if (!range) return kExitUsage;
  NoiseReductionJob job = JobOf(o, state, ui);
  if (!range->WholeFile() && range->start >= 0 && range->start < state.length) {
    job.range = NoiseRange::Block;
    job.start = range->start;
    job.end = std::min(range->end, state.length);
  }
  if ((range->WholeFile() || job.range == NoiseRange::Block) &&
      !PlanNoiseReduction(job, state.format.channels, state.length, o.run.source)) {
    return kExitFailure;
  }

  ProcessingRun frame(ui, context.tools);
  RunOptions options;
  options.offerRegistration = o.registration.Offered(o.run.destination);
  const auto plan = frame.Prepare(o.run.source, o.run.destination, *range, options);
  if (!plan) return ui.ErrorShown() ? kExitFailure : kExitCancelled;
  const bool whole = plan->range.WholeFile();

  WaveFile source(&ui), destination(&ui);
  if (!source.Open(plan->source, kOpenRead)) return kExitFailure;
  if (!destination.Open(plan->destination, whole ? kOpenCreateReadWrite : kOpenReadWrite))
    return kExitFailure;
  job.source = &source;
  job.output = &destination;
  job.range = whole ? NoiseRange::All : NoiseRange::Block;
  job.start = whole ? 0 : plan->range.start;
  job.end = whole ? 0 : plan->range.end;

  RunStatus status;
  NoiseReductionResult result;
  {
    BreakScope breakScope;
    TerminalProgress bar(ToolWord(o.tool));
    RunProgress progress(bar, whole);
    job.progress = &progress;
    NoiseReducer reducer(job);
    status = reducer.Construct();
    if (status == RunStatus::Done) status = reducer.Process();
    reducer.Release();
    result = reducer.Result();
    bar.Finish();
  }
  if (status != RunStatus::Done && status != RunStatus::BrokenOff) {
    // A whole-file run that never started leaves no empty result behind.
    if (whole && result.samplesWritten == 0) {
      destination.CloseAndDelete();
    } else {
      destination.Close();
    }
    return kExitFailure;
  }
  // The file layer reports a failed close itself.
  if (!destination.Close()) return kExitFailure;

  RunFigures figures;
  figures.interrupted = status == RunStatus::BrokenOff;
  figures.samples = result.samplesWritten;
  figures.samplesPerSec = state.format.samplesPerSec;
  figures.seconds = result.seconds;
  figures.preciseSeconds = result.preciseSeconds;

  DeNoiseRecord record;
  record.value = s.value;
  record.smoothingRange = static_cast<std::int16_t>(s.smoothingRange);
  record.frequencyCarving = static_cast<std::int16_t>(s.frequencyCarving);
  record.frameSize = static_cast<std::int16_t>(s.frameSize);
  record.overlay = static_cast<std::int16_t>(s.overlay);
  if (o.tool == NoiseTool::DeNoise) record.noisePrintName = state.noisePrint.Name();
  record.ratio = static_cast<float>(result.ratio);
  const NoiseReductionDescriptor descriptor(
      o.tool == NoiseTool::DeNoise ? ToolCode::DeNoise : ToolCode::DeHiss, record);
  const bool registered = plan->sourceRegistered && frame.Register(*plan, descriptor);

  // The completion report belongs to whole-file runs; a range run says what it wrote.
  const std::string report = whole ? NoiseReductionReport(figures) : std::string();
  if (context.json) {
    JsonObject json;
    json.Add("tool", ToolWord(o.tool)).Add("source", plan->source).Add("destination", plan->destination);
    if (whole) {
      json.AddRaw("range", "null");
    } else {
      json.AddRaw("range", JsonObject().Add("start", plan->range.start).Add("end", plan->range.end).str());
    }
    if (o.tool == NoiseTool::DeNoise) json.Add("noisePrint", record.noisePrintName);
    // The value as typed (0.05, not the float's 0.0500000007).
    json.Add(ValueWord(o.tool), std::strtod(fmt::format("{}", s.value).c_str(), nullptr))
        .Add("frameSize", ListLabel(s.frameSize))
        .Add("smoothingRange", ListLabel(s.smoothingRange))
        .Add("frequencyCarving", CarvingLabel(s.frequencyCarving))
        .Add("overlay", ListLabel(s.overlay))
        .Add("interrupted", figures.interrupted)
        .Add("samples", figures.samples)
        .Add("seconds", figures.seconds)
        .Add("ratio", figures.Ratio())
        .Add("preciseSeconds", figures.preciseSeconds)
        .Add("preciseRatio", figures.PreciseRatio())
        .Add("registered", registered)
        .Add("report", report);
    fmt::print("{}\n", json.str());
  } else if (whole) {
    fmt::print("{}\n", TerminalText(report));
    fmt::print("{} wrote {}.\n", ToolWord(o.tool), plan->destination);
  } else {
    if (figures.interrupted) {
      fmt::print("{} interrupted by user: {} of the {} processed into {}.\n", ToolWord(o.tool),
                 figures.samples, RangeText(plan->range), plan->destination);
    } else {
      fmt::print("{}: {} of {} processed into {}.\n", ToolWord(o.tool), RangeText(plan->range), plan->source,
                 plan->destination);
    }
  }
  return status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

std::string ValueHelp(NoiseTool tool) {
  const auto presets = ValuePresets(tool);
  const auto steps = ScrollSteps(tool);
  std::vector<std::string> entries;
  for (int i = 0; i < kListEntries; ++i) {
    entries.push_back(
        fmt::format("{} {}", OptionWord(ListLabel(i)), FormatValue(presets[static_cast<std::size_t>(i)])));
  }
  const NoiseReductionSettings defaults = NoiseReductionSettings::Defaults(tool);
  return fmt::format("a number from {} to {}, or a list entry: {} (default {})", FormatValue(steps.front()),
                     FormatValue(steps.back()), fmt::join(entries, ", "), FormatValue(defaults.value));
}

enum class ListKind { FrameSize, SmoothingRange, Overlay };

// Each entry with what it means, from the same table the engine uses.
std::string GeometryHelp(ListKind kind) {
  std::vector<std::string> entries;
  for (int i = 0; i < kListEntries; ++i) {
    const FrameGeometry g = Geometry(i, i, i);
    std::string figure;
    switch (kind) {
      case ListKind::FrameSize:
        figure = fmt::format("{}", g.m);
        break;
      case ListKind::SmoothingRange:
        figure = fmt::format("{}", g.v);
        break;
      case ListKind::Overlay: {
        const int sixteenths = g.c * 16 / g.m;
        const int common = std::gcd(sixteenths, 16);
        figure = fmt::format("{}/{}", sixteenths / common, 16 / common);
        break;
      }
    }
    entries.push_back(fmt::format("{} {}", OptionWord(ListLabel(i)), figure));
  }
  return fmt::format("{}", fmt::join(entries, ", "));
}

void AddTool(CLI::App& app, ShellContext& context, NoiseTool tool) {
  auto o = std::make_shared<NoiseOptions>();
  o->tool = tool;
  const bool deNoise = tool == NoiseTool::DeNoise;
  CLI::App* command = app.add_subcommand(
      deNoise ? "denoise" : "dehiss",
      deNoise ? "Remove wideband noise against the current NoisePrint, into a new soundfile"
              : "Remove hiss of a given level (no NoisePrint needed), into a new soundfile");
  AddToolRunOptions(command, o->run, true);
  command->get_option("--yes")->description(
      "Answer Yes to every yes/no question (registration under the proposed name when no destination is "
      "named, free disk space; in a "
      "range run, "
      "a destination of another format)");
  const NoiseReductionSettings defaults = NoiseReductionSettings::Defaults(tool);
  command->add_option(deNoise ? "--weight" : "--gain", o->value,
                      deNoise
                          ? "How much noise is taken away: the noise is taken as the NoisePrint's spectrum "
                            "times 5 x weight; " +
                                ValueHelp(tool)
                          : "The hiss level assumed, one unit per 10 dB of hiss power; " + ValueHelp(tool));
  command->add_option("--frame-size", o->frameSize,
                      "Frame of the analysis, in samples: " + GeometryHelp(ListKind::FrameSize) +
                          " (default " + OptionWord(ListLabel(defaults.frameSize)) + ")");
  command->add_option("--smoothing-range", o->smoothingRange,
                      "How long each bin's estimate of the sound carries over from frame to frame "
                      "(longer leaves fewer stray tones of the noise, shorter follows onsets faster); a "
                      "range needs half this many frames of sound on each side: " +
                          GeometryHelp(ListKind::SmoothingRange) + " (default " +
                          OptionWord(ListLabel(defaults.smoothingRange)) + ")");
  command->add_option(
      "--carving", o->carving,
      "Frequency carving: how much more the top of the spectrum is attenuated: " + ChoiceWords(true) +
          " (default " + OptionWord(CarvingLabel(defaults.frequencyCarving)) + ")");
  command->add_option(
      "--overlay", o->overlay,
      "Overlap of consecutive frames, as a share of the frame: " + GeometryHelp(ListKind::Overlay) +
          " (default " + OptionWord(ListLabel(defaults.overlay)) + ")");
  if (deNoise) {
    command->add_option("--noiseprint", o->noisePrint,
                        "Make this NoisePrint of the library current first (it stays current afterwards)");
  }
  AddRegistrationOptions(command, o->registration);
  auto* testAt = command->add_option("--test-at", o->testAt,
                                     "Test run: process only the local processing time around this position "
                                     "(a sample number or a time) into a "
                                     "temporary soundfile; nothing is registered and no report is shown");
  testAt->excludes(command->get_option("--range"));
  command
      ->add_option("--test-seconds", o->testSeconds,
                   "Local processing time of a test run, in seconds (above 0)")
      ->capture_default_str()
      ->needs(testAt);
  command
      ->add_option("--test-output", o->testOutput, "Keep the test run's result under this name (a .wav file)")
      ->needs(testAt);
  command->add_flag("--keep", o->keep, "Keep the test run's temporary result and say where it is")
      ->needs(testAt);
  command->add_flag(
      "--json", context.json,
      "Print the figures as JSON, with the ratio from whole seconds as the report gives it and a "
      "precise one");
  std::string footer =
      "Frames of the high band (above a gentle split; the low band passes untouched) are transformed, each\n"
      "frequency loses what does not rise above the noise, and the gains are averaged over neighbouring\n"
      "frames. Larger frames tell tones from noise more finely; more smoothing and more overlap give a "
      "steadier\n"
      "result.\n";
  if (deNoise) {
    footer +=
        "DeNoise subtracts the current NoisePrint (see 'velt noiseprint'), which must come from a soundfile "
        "of\n"
        "the same sampling frequency and resolution.\n";
  } else {
    footer +=
        "DeHiss assumes white hiss: gain 5 means a hiss of about 200 (16-bit units), 44 dB below full "
        "scale;\n"
        "on 8-bit files the same gain is milder.\n";
  }
  footer +=
      "A range run needs context around the range (the frames it averages over): a range too close to "
      "either\n"
      "end of the file is refused. Ctrl-C stops a run; what was processed stays (exit 3).\n"
      "Examples:\n";
  if (deNoise) {
    footer +=
        "  velt noiseprint take take.wav --block 0:2.5 --name \"Side A groove\"\n"
        "  velt denoise take.wav clean.wav                        # the current NoisePrint, default "
        "settings\n"
        "  velt denoise take.wav clean.wav --noiseprint \"Side A groove\" --weight large --frame-size "
        "very-large\n"
        "  velt denoise take.wav clean.wav --range 1:02.5..1:10 --weight 0.5\n"
        "  velt denoise take.wav --test-at 1:30 --test-output try.wav   # five seconds around 1:30";
  } else {
    footer +=
        "  velt dehiss take.wav clean.wav                         # gain 5, default settings\n"
        "  velt dehiss take.wav clean.wav --gain 4.5 --carving none\n"
        "  velt dehiss take.wav clean.wav --gain small --range 30000:90000\n"
        "  velt dehiss take.wav --test-at 45.0 --test-seconds 3 --keep";
  }
  command->footer(footer);
  command->callback([&context, o] { context.exitCode = Run(context, *o); });
}

}  // namespace

std::optional<int> ParseListChoice(const std::string& text, bool carving) {
  const std::string folded = Folded(text);
  if (folded.empty()) return std::nullopt;
  const int entries = carving ? kCarvingEntries : kListEntries;
  for (int i = 0; i < entries; ++i) {
    if (folded == Folded(carving ? CarvingLabel(i) : ListLabel(i))) return i;
  }
  return std::nullopt;
}

std::optional<float> ParseNoiseValue(NoiseTool tool, const std::string& text, int* listIndex) {
  if (const auto entry = ParseListChoice(text, false)) {
    if (listIndex) *listIndex = *entry;
    return ValuePresets(tool)[static_cast<std::size_t>(*entry)];
  }
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
  const auto value = static_cast<float>(number);
  if (listIndex) *listIndex = ListIndexForValue(tool, value);
  return value;
}

void AddDeNoiseCommands(CLI::App& app, ShellContext& context) {
  AddTool(app, context, NoiseTool::DeNoise);
  AddTool(app, context, NoiseTool::DeHiss);
}

}  // namespace velt::shell
