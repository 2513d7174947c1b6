#include "shell/toolbox_commands.h"

#include <fmt/format.h>

#include "core/user_interface.h"
#include "core/wave_file.h"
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

}  // namespace velt::shell
