#include "shell/toolbox_commands.h"

#include <fmt/format.h>

#include "core/user_interface.h"
#include "core/wave_file.h"
#include "soundtree/tool_descriptor.h"
#include "terminal/json.h"
#include "terminal/positions.h"

namespace velt::shell {

void AddToolboxCommands(CLI::App& app, ShellContext& context) {
  AddFilterCommand(app, context);
  AddEqualizerCommands(app, context);
  AddRateCommands(app, context);
  AddConversionCommands(app, context);
}

void AddToolRunOptions(CLI::App* command, ToolRunOptions& o, bool withRange) {
  command
      ->add_option("source", o.source,
                   "The soundfile to process (RIFF WAVE, 8 or 16 bits, mono or stereo); it is "
                   "never changed")
      ->required();
  command->add_option("destination", o.destination,
                      "The result; default: the soundtree's next member when the source is registered, else "
                      "RESULT.WAV, RESULT1.WAV ... beside the source");
  command->add_flag(
      "-y,--yes", o.yes,
      "Answer Yes to every yes/no question (free disk space; in a range run, a destination of another "
      "format)");
  if (!withRange) return;
  command->add_option(
      "--range", o.range,
      "Process only START:END (samples) or START..END (times like 1:02.5..1:10), END not included; "
      "the destination becomes a copy of the source first and keeps the source's samples elsewhere");
  auto* overwrite =
      command->add_flag("--overwrite", o.overwrite,
                        "Range run into a destination of another length: overwrite it with a copy of the "
                        "source");
  auto* copyMissing =
      command->add_flag("--copy-missing", o.copyMissing,
                        "Range run into a destination of another length: copy only the missing part");
  auto* process = command->add_flag("--process", o.process,
                                    "Range run into a destination of another length: process it as it is");
  overwrite->excludes(copyMissing)->excludes(process);
  copyMissing->excludes(process);
}

void ApplyAnswers(ShellContext& context, const ToolRunOptions& o) {
  TerminalUserInterface& terminal = context.ui;
  if (o.yes) terminal.SetAssumeYes(true);
  if (o.overwrite) terminal.Preset("run.destination-length", "Overwrite the file");
  if (o.copyMissing) terminal.Preset("run.destination-length", "Copy the missing part");
  if (o.process) terminal.Preset("run.destination-length", "Process");
  if (o.overwrite || o.yes) terminal.Preset("run.destination-format", "Yes");
}

std::optional<RunRange> ReadRange(const ToolRunOptions& o, UserInterface& ui) {
  if (o.range.empty()) return RunRange::All();
  WaveFile probe(&ui);
  if (!probe.Open(o.source, kOpenRead)) return std::nullopt;
  std::string error;
  const auto parsed = ParseRange(o.range, probe.Header().samplesPerSec, &error);
  if (!parsed) {
    ui.Error(fmt::format("--range {}: {}.", o.range, error));
    return std::nullopt;
  }
  return RunRange{parsed->start, parsed->end};
}

bool OpenDestination(WaveFile& destination, const RunPlan& plan, const WaveHeader& format) {
  if (plan.range.WholeFile()) {
    return destination.Open(plan.destination, kOpenCreateReadWrite) &&
           destination.SetHeader(EmptyLike(format));
  }
  return destination.Open(plan.destination, kOpenReadWrite);
}

std::optional<Stretch> ReadPreview(const std::string& previewAt, double seconds, int samplesPerSec,
                                   std::int64_t length, UserInterface& ui) {
  std::string error;
  const auto cursor = ParsePosition(previewAt, samplesPerSec, &error);
  if (!cursor) {
    ui.Error(fmt::format("--preview {}: {}.", previewAt, error));
    return std::nullopt;
  }
  return PreviewStretch(*cursor, seconds, samplesPerSec, length, ui);
}

int QualityOf(const std::string& word) {
  return word == "good" ? 4 : 8;
}

void ToolRunEnd::SetFigures(std::int64_t samples, std::int64_t samplesPerSec, const RunTimer& timer) {
  figures.interrupted = status == RunStatus::BrokenOff;
  figures.samples = samples;
  figures.samplesPerSec = samplesPerSec;
  figures.seconds = timer.WholeSeconds();
  figures.preciseSeconds = timer.Seconds();
}

int FinishToolRun(ShellContext& context, ProcessingRun& frame, const RunPlan& plan,
                  const ToolDescriptor& tool, const ToolRunEnd& end) {
  if (end.status != RunStatus::Done && end.status != RunStatus::BrokenOff) return kExitFailure;
  const std::string report = end.report.empty() ? NoiseReductionReport(end.figures) : end.report;
  const bool registered = plan.sourceRegistered && frame.Register(plan, tool);
  if (context.json) {
    JsonObject json;
    json.Add("source", plan.source)
        .Add("destination", plan.destination)
        .Add("tool", tool.Name())
        .Add("interrupted", end.status == RunStatus::BrokenOff)
        .Add("samples", end.figures.samples)
        .Add("seconds", end.figures.seconds)
        .Add("ratio", end.figures.Ratio())
        .Add("preciseSeconds", end.figures.preciseSeconds)
        .Add("preciseRatio", end.figures.PreciseRatio())
        .Add("registered", registered)
        .Add("report", report);
    std::string text = json.str();
    if (!end.extraJson.empty()) text.insert(text.size() - 1, "," + end.extraJson);
    fmt::print("{}\n", text);
  } else {
    fmt::print("{}\n", TerminalText(report));
    if (!end.summary.empty()) fmt::print("{}\n", end.summary);
  }
  return end.status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

}  // namespace velt::shell
