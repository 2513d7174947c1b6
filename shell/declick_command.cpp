#include "shell/declick_command.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/companion_file.h"
#include "core/texts.h"
#include "core/wave_file.h"
#include "restore/declick_engine.h"
#include "restore/declick_record.h"
#include "restore/declick_texts.h"
#include "restore/restoration_parameters.h"
#include "run/processing_run.h"
#include "run/run_progress.h"
#include "run/run_report.h"
#include "shell/toolbox_commands.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

struct DeClickOptions {
  std::string source;
  std::string destination;
  std::string detection;
  std::string range;
  RestorationParameters parameters;
  bool noDetection = false;
  bool noSmoothing = false;
  bool noPostfilter = false;
  bool speech = false;
  bool extraOutput = false;
  RegistrationOptions registration;
  bool yes = false;
  LengthAnswers lengths;
};

bool Within(double value, double low, double high) {
  return value >= low && value <= high;
}

std::string HistogramJson(const std::array<std::int64_t, DeClickEngine::kHistogramSize>& histogram) {
  std::vector<std::string> entries;
  for (std::size_t length = 1; length < histogram.size(); ++length) {
    if (histogram[length] == 0) continue;
    entries.push_back(
        JsonObject().Add("length", static_cast<std::int64_t>(length)).Add("count", histogram[length]).str());
  }
  return JsonArray(entries);
}

int RunDeClick(ShellContext& context, DeClickOptions& o) {
  RestorationParameters& p = o.parameters;
  p.detectionOff = o.noDetection ? 1 : 0;
  p.smoothingOff = o.noSmoothing ? 1 : 0;
  p.postfilteringOff = o.noPostfilter ? 1 : 0;
  p.speechAndMusic = o.speech ? 1 : 0;
  p.extraOutput = o.extraOutput ? 1 : 0;
  p.writeDetection = 1;
  if (const auto problem = CheckDialogValues(p, true)) {
    context.ui.Error(*problem);
    return kExitUsage;
  }

  TerminalUserInterface& terminal = context.ui;
  if (o.yes) terminal.SetAssumeYes(true);
  PresetRegistration(terminal, o.registration, o.yes);
  PresetLengthAnswers(terminal, o.lengths);
  if (o.lengths.overwrite || o.yes) terminal.Preset("run.destination-format", "Yes");
  ToolUserInterface ui(terminal);

  RunRange range = RunRange::All();
  if (!o.range.empty()) {
    WaveFile probe(&ui);
    if (!probe.Open(o.source, kOpenRead)) return kExitFailure;
    std::string error;
    const auto parsed = ParseRange(o.range, probe.Header().samplesPerSec, &error);
    if (!parsed) {
      ui.Error(fmt::format("--range {}: {}.", o.range, error));
      return kExitUsage;
    }
    range = RunRange{parsed->start, parsed->end};
  }

  ProcessingRun frame(ui, context.tools);
  RunOptions options;
  options.restorationSource = true;
  options.offerRegistration = o.registration.Offered(o.destination);
  options.defaultName = "ZUDOR.WAV";
  options.detectionFile = true;
  options.detection = o.detection;
  const auto plan = frame.Prepare(o.source, o.destination, range, options);
  if (!plan) return ui.ErrorShown() ? kExitFailure : kExitCancelled;

  int channels = 1;
  {
    WaveFile source(&ui);
    if (!source.Open(plan->source, kOpenRead)) return kExitFailure;
    channels = source.Header().channels;
  }
  p.rangeGiven = plan->range.WholeFile() ? 0 : 1;
  p.rangeStart = static_cast<std::int32_t>(plan->range.WholeFile() ? 0 : plan->range.start);
  p.rangeEnd = static_cast<std::int32_t>(plan->range.WholeFile() ? 0 : plan->range.end);
  RestorationFiles files;
  files.source = plan->source;
  files.destination = plan->destination;
  files.detection = plan->detection;
  files.extraOutput = CompanionFile(plan->destination, "raw");

  DeClickEngine engine(ui, channels);
  RunResult result;
  int code;
  {
    BreakScope breakScope;
    TerminalProgress bar("DeClick");
    RunProgress progress(bar, plan->range.WholeFile());
    code = engine.Run(p, result, files, &progress);
    bar.Finish();
  }
  if (code == kEngineOutOfMemory) {
    ui.Error(text::kOutOfMemory);
    return kExitFailure;
  }
  if (engine.Status() != RunStatus::Done && engine.Status() != RunStatus::BrokenOff) return kExitFailure;

  const bool extraWritten = p.extraOutput && !p.postfilteringOff && p.postfiltering > 0;
  const RunFigures& figures = engine.Figures();
  const std::string report = RestorationReport(figures);
  const DeClickDescriptor descriptor(ToolCode::DeClick, DeClickRecord::FromRun(p, result, channels));
  const bool registered = plan->sourceRegistered && frame.Register(*plan, descriptor);

  if (context.json) {
    JsonObject json;
    json.Add("source", plan->source).Add("destination", plan->destination).Add("detection", plan->detection);
    if (extraWritten) json.Add("extraOutput", files.extraOutput);
    json.Add("interrupted", figures.interrupted)
        .Add("samples", figures.samples)
        .Add("seconds", figures.seconds)
        .Add("ratio", figures.Ratio())
        .Add("preciseSeconds", figures.preciseSeconds)
        .Add("preciseRatio", figures.PreciseRatio())
        .Add("interventions", figures.interventions)
        .AddRaw("histogram", HistogramJson(engine.Histogram()))
        .Add("registered", registered)
        .Add("report", report);
    fmt::print("{}\n", json.str());
  } else {
    fmt::print("{}\n", TerminalText(report));
    fmt::print("Restored into {}, alarms in {}{}.\n", plan->destination, plan->detection,
               extraWritten ? fmt::format(", the signal before postfiltering in {}", files.extraOutput) : "");
  }
  return engine.Status() == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

}  // namespace

void AddLengthAnswers(CLI::App* command, LengthAnswers& answers) {
  auto* overwrite =
      command->add_flag("--overwrite", answers.overwrite,
                        "Range run into files of another length: overwrite them with a copy of the source");
  auto* copyMissing = command->add_flag("--copy-missing", answers.copyMissing,
                                        "Range run into files of another length: copy only the missing part");
  auto* process = command->add_flag("--process", answers.process,
                                    "Range run into files of another length: process them as they are");
  overwrite->excludes(copyMissing)->excludes(process);
  copyMissing->excludes(process);
}

void PresetLengthAnswers(TerminalUserInterface& terminal, const LengthAnswers& answers) {
  for (const char* key : {"run.destination-length", "run.detection-length"}) {
    if (answers.overwrite) terminal.Preset(key, "Overwrite the file");
    if (answers.copyMissing) terminal.Preset(key, "Copy the missing part");
    if (answers.process) terminal.Preset(key, "Process");
  }
}

std::optional<std::string> CheckDialogValues(const RestorationParameters& p, bool withThreshold) {
  if (!Within(p.smoothing, 0, 5)) return text::kBadSmoothing;
  if (withThreshold && !Within(p.threshold, 3, 10)) return text::kBadThreshold;
  if (!Within(p.postfiltering, 0, 2)) return text::kBadPostfiltering;
  if (!Within(p.maxAlarmLength, 1, 100)) return text::kBadMaxAlarmLength;
  return std::nullopt;
}

std::string ParameterLimits() {
  std::string out;
  for (const ParameterDescription& d : RestorationParameterTable()) {
    out += fmt::format("  --{:<11} {} from {} to {}{} (default {})\n", d.key, d.label, d.minimum, d.maximum,
                       *d.unit ? fmt::format(" {}", d.unit) : "", d.defaultValue);
  }
  return out;
}

void AddDeClickCommand(CLI::App& app, ShellContext& context) {
  auto o = std::make_shared<DeClickOptions>();
  CLI::App* command = app.add_subcommand("declick", "Remove clicks and crackle into a new soundfile");
  command
      ->add_option("source", o->source,
                   "The soundfile to restore (RIFF WAVE, 8 or 16 bits, mono or stereo, "
                   "at least 2048 samples); it is never changed")
      ->required();
  command->add_option(
      "destination", o->destination,
      "The restored soundfile; default ZUDOR.WAV beside the source, or the soundtree's next member "
      "when the source is registered");
  command->add_option("--det", o->detection, "The detection file; default: the destination's name with .det");
  command->add_option("--threshold", o->parameters.threshold, "Detection threshold: lower finds more clicks");
  command->add_option("--smoothing", o->parameters.smoothing, "Smoothing factor of the whole signal");
  command->add_option("--postfilter", o->parameters.postfiltering, "Postfiltering factor (0: off)");
  command->add_option(
      "--max-alarm", o->parameters.maxAlarmLength,
      "Maximum length of detection alarms, in samples: longer clicks are only partly repaired");
  command->add_flag("--no-detection", o->noDetection,
                    "Outlier detection off: only smoothing and postfiltering act");
  command->add_flag("--no-smoothing", o->noSmoothing, "Smoothing off");
  command->add_flag("--no-postfilter", o->noPostfilter, "Postfiltering off");
  command->add_flag(
      "--speech", o->speech,
      "The material is speech and music: pitch pulses of voiced speech are not taken for clicks");
  command->add_option(
      "--range", o->range,
      "Restore only START:END (samples) or START..END (times like 1:02.5..1:10), END not included; "
      "the destination becomes a copy of the source first");
  command->add_flag(
      "--extra-output", o->extraOutput,
      "Also write the signal before postfiltering, as headerless samples, to the destination's name "
      "with .raw (only while postfiltering is on)");
  AddRegistrationOptions(command, o->registration);
  command->add_flag(
      "-y,--yes", o->yes,
      "Answer Yes to every yes/no question (registration under the proposed name when no destination is "
      "named, free disk space)");
  AddLengthAnswers(command, o->lengths);
  command->add_flag(
      "--json", context.json,
      "Print the figures as JSON: interventions, the histogram of alarm lengths, the ratio as the "
      "report computes it (whole seconds) and a precise one");
  command->footer(
      "Limits:\n" + ParameterLimits() +
      "Each alarm is one intervention; its samples are marked in the detection file (bit 1 left or mono, bit 3\n"
      "right) for inspection and for 'velt dedurev'. The first 2347 samples are not examined (the model\n"
      "settles), and the last 2047 samples of a file are copied unchanged.\n"
      "Ctrl-C stops the run; what was restored so far stays (exit status 3).\n"
      "Examples:\n"
      "  velt declick take.wav                      # into ZUDOR.WAV and ZUDOR.DET beside take.wav\n"
      "  velt declick take.wav clean.wav --threshold 4 --no-smoothing\n"
      "  velt declick take.wav clean.wav --range 1:02.5..1:10 --copy-missing");
  command->callback([&context, o] { context.exitCode = RunDeClick(context, *o); });
}

}  // namespace velt::shell
