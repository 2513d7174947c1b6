#include "shell/dedurev_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/detection_file.h"
#include "core/wave_file.h"
#include "restore/declick_texts.h"
#include "restore/declick_tool.h"
#include "restore/dedurev.h"
#include "restore/dedurev_tool.h"
#include "restore/restoration_parameters.h"
#include "run/run_progress.h"
#include "run/run_report.h"
#include "shell/tool_command.h"
#include "shell/toolbox_commands.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"

namespace velt::shell {

namespace {

// --overwrite, --copy-missing and --process: what a range run does with a destination or detection
// file whose length is not the source's. One of them at most.
struct LengthAnswers {
  bool overwrite = false;
  bool copyMissing = false;
  bool process = false;
};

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

struct DeDurevOptions {
  std::string source;
  std::string destination;
  std::string detection;
  std::string range;
  std::string largeBlocks;
  std::string keepVersions;
  std::string accept = "result";
  ToolCommandLine values;  // the words given for the parameter table
  bool trim = false;
  LengthAnswers lengths;
};

const char* LargeBlocksName(std::int16_t choice) {
  switch (choice) {
    case kLargeBlocksBoth:
      return "both";
    case kLargeBlocksLeft:
      return "left";
    case kLargeBlocksRight:
      return "right";
    default:
      return "none";
  }
}

std::optional<std::int16_t> LargeBlocksFromName(const std::string& name) {
  for (const std::int16_t choice :
       {kLargeBlocksBoth, kLargeBlocksLeft, kLargeBlocksRight, kLargeBlocksNone}) {
    if (name == LargeBlocksName(choice)) return choice;
  }
  return std::nullopt;
}

std::string Offered(const LargeBlockChoices& c) {
  std::vector<std::string> names;
  for (const std::int16_t choice :
       {kLargeBlocksBoth, kLargeBlocksLeft, kLargeBlocksRight, kLargeBlocksNone}) {
    if (c.Allows(choice)) names.emplace_back(LargeBlocksName(choice));
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

int RunDeDurev(ShellContext& context, DeDurevOptions& o) {
  // The DeDurev dialog checks its values as DeClick's does, the threshold apart (it has no control
  // for it); a threshold from the command line is still checked.
  const ParameterTable& table = DeDurevParameterTable();
  ParameterValues values = table.Defaults();
  if (!ReadParameterValues(table, o.values, values, context.ui)) return kExitUsage;
  if (const auto problem = table.Check(values)) {
    context.ui.Error(*problem);
    return kExitUsage;
  }
  RestorationParameters p;
  ApplyRestorationValues(values, p);
  DeDurevVersion accept = DeDurevVersion::Result;
  if (o.accept == "original") {
    accept = DeDurevVersion::Original;
  } else if (o.accept == "before") {
    accept = DeDurevVersion::Before;
  } else if (o.accept == "result-right") {
    accept = DeDurevVersion::ResultRight;
  }

  TerminalUserInterface& terminal = context.ui;
  if (o.trim) terminal.Preset("dedurev.trim", "OK");
  PresetLengthAnswers(terminal, o.lengths);
  ToolUserInterface ui(terminal);

  DeDurevRequest request;
  request.source = o.source;
  request.destination = o.destination;
  request.detection = o.detection.empty() ? DetectionFileName(o.destination) : o.detection;
  request.accept = accept;
  request.versionsPrefix = o.keepVersions;

  std::int64_t sourceLength = 0;
  {
    WaveFile probe(&ui);
    if (!probe.Open(o.source, kOpenRead)) return kExitFailure;
    sourceLength = probe.GetLength();
    if (!o.range.empty()) {
      std::string error;
      const auto parsed = ParseRange(o.range, probe.Header().samplesPerSec, &error);
      if (!parsed) {
        ui.Error(fmt::format("--range {}: {}.", o.range, error));
        return kExitUsage;
      }
      request.range = RunRange{parsed->start, parsed->end};
    }
  }
  if (request.range.WholeFile() && (o.accept != "result" || !o.keepVersions.empty())) {
    ui.Error(
        "--accept and --keep-versions need a --range: a whole-file run writes straight into the destination.");
    return kExitUsage;
  }

  // What the dialog would offer under "Large blocks", and its preselection.
  if (::access(request.detection.c_str(), F_OK) != 0) {
    ui.Error(text::kFileDoesNotExist);
    return kExitFailure;
  }
  TerminalObserver observer(terminal.Quiet() || context.json);
  std::optional<unsigned> flags;
  {
    Progress& scanning = observer.Begin(text::kScanningFile);
    flags =
        ScanDetectionFile(request.detection, request.range, sourceLength, p.maxAlarmLength, ui, &scanning);
    const bool broken = !flags && BreakScope::Requested();
    observer.End();
    if (broken) return kExitInterrupted;
  }
  if (!flags) return kExitFailure;
  const LargeBlockChoices choices = ChooseLargeBlocks(*flags, request.range.WholeFile());
  p.largeBlocks = choices.preselected;
  if (!o.largeBlocks.empty()) {
    const auto chosen = LargeBlocksFromName(o.largeBlocks);
    if (!chosen || !choices.Allows(*chosen)) {
      ui.Error(fmt::format("--large-blocks {} is not possible here; this {} allows {}.", o.largeBlocks,
                           request.range.WholeFile() ? "whole-file run" : "range", Offered(choices)));
      return kExitUsage;
    }
    p.largeBlocks = *chosen;
  }
  if (accept == DeDurevVersion::ResultRight && p.largeBlocks != kLargeBlocksBoth) {
    ui.Error("--accept result-right needs --large-blocks both.");
    return kExitUsage;
  }
  request.parameters = p;

  DeDurevOutcome outcome;
  {
    RunProgress progress(observer.Begin("DeDurev"), request.range.WholeFile());
    DeDurevRun run(ui, context.tools);
    outcome = run.Run(request, &progress);
    observer.End();
  }
  if (outcome.cancelled) return kExitCancelled;
  if (outcome.status != RunStatus::Done && outcome.status != RunStatus::BrokenOff) {
    return ui.ErrorShown() ? kExitFailure : kExitCancelled;
  }

  const bool both = outcome.figures.size() == 2;
  if (context.json) {
    std::vector<std::string> runs;
    for (std::size_t k = 0; k < outcome.figures.size(); ++k) {
      const RunFigures& f = outcome.figures[k];
      runs.push_back(
          JsonObject()
              .Add("side", both ? (k == 0 ? "left" : "right") : LargeBlocksName(outcome.largeBlocks))
              .Add("interrupted", f.interrupted)
              .Add("samples", f.samples)
              .Add("seconds", f.seconds)
              .Add("ratio", f.Ratio())
              .Add("preciseRatio", f.PreciseRatio())
              .Add("interventions", f.interventions)
              .Add("report", RestorationReport(f))
              .str());
    }
    std::vector<std::string> versions;
    for (const auto& v : outcome.versions)
      versions.push_back(JsonString(v));
    fmt::print("{}\n", JsonObject()
                           .Add("destination", request.destination)
                           .Add("detection", request.detection)
                           .Add("largeBlocks", LargeBlocksName(outcome.largeBlocks))
                           .AddRaw("runs", JsonArray(runs))
                           .AddRaw("versions", JsonArray(versions))
                           .Add("accepted", o.accept)
                           .Add("registered", outcome.registered)
                           .str());
  } else {
    for (std::size_t k = 0; k < outcome.figures.size(); ++k) {
      if (both)
        fmt::print("{}\n",
                   k == 0 ? "Large blocks rebuilt from the left:" : "Large blocks rebuilt from the right:");
      fmt::print("{}\n", TerminalText(RestorationReport(outcome.figures[k])));
    }
    for (const auto& v : outcome.versions)
      fmt::print("Kept {}\n", v);
  }
  return outcome.status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

}  // namespace

void AddDeDurevCommand(CLI::App& app, ShellContext& context) {
  auto o = std::make_shared<DeDurevOptions>();
  CLI::App* command =
      app.add_subcommand("dedurev", "Repair a soundfile again from its edited detection file");
  command->add_option("source", o->source, "The original soundfile (never changed)")->required();
  command
      ->add_option("destination", o->destination,
                   "The restored soundfile, which must exist (a DeClick result)")
      ->required();
  command->add_option("--det", o->detection, "The detection file; default: the destination's name with .det");
  command
      ->add_option(
          "--large-blocks", o->largeBlocks,
          "How manual blocks (bits 2/4) longer than 15 samples are rebuilt: from the signal on their "
          "left, their right, both (a range run; two results), or none (the alarm bits alone). "
          "Default: what the detection file suggests (both for a range with well-spaced blocks, "
          "left when they are close or the run is whole-file, none without manual blocks)")
      ->check(CLI::IsMember({"both", "left", "right", "none"}));
  command->add_option(
      "--range", o->range,
      "Repair only START:END (samples) or START..END (times), END not included; the result is "
      "compared with the original and the destination before it was put in");
  command->add_option("--keep-versions", o->keepVersions,
                      "With --range: keep the versions as PREFIX-original.wav, PREFIX-before.wav and "
                      "PREFIX-after.wav (PREFIX-after-left.wav and PREFIX-after-right.wav with both sides)");
  command
      ->add_option(
          "--accept", o->accept,
          "With --range: what goes into the destination's range: result (default; with both sides the "
          "left one), result-right, original (the source's samples) or before (leave it as it was)")
      ->check(CLI::IsMember({"result", "result-right", "original", "before"}));
  for (const ParameterSpec& row : DeDurevParameterTable().Rows()) {
    const std::string name = "--" + row.key;
    if (row.kind == ParameterKind::Switch) {
      command->add_flag_callback(
          name, [o, key = row.key] { o->values.switches[key] = true; }, row.help);
    } else {
      command->add_option_function<std::string>(
          name, [o, key = row.key](const std::string& word) { o->values.given[key] = word; }, row.help);
    }
  }
  command->add_flag("--trim", o->trim,
                    "Go on when marked alarms are longer than the maximum alarm length (they are trimmed)");
  AddLengthAnswers(command, o->lengths);
  command->add_flag("--json", context.json, "Print the figures of each run and the versions kept as JSON");
  command->footer(
      "Limits:\n" + DeDurevParameterTable().Limits() +
      "Samples marked with an alarm bit (1 left or mono, 3 right) are interpolated as DeClick would; manual blocks\n"
      "(bits 2/4) of more than 1500 samples are refused. Edit the marks with 'velt bits'.\n"
      "Ctrl-C stops the run (exit status 3): a whole-file run keeps what was written, a range run changes nothing.\n"
      "Examples:\n"
      "  velt declick take.wav clean.wav\n"
      "  velt bits set clean.det --bits alarm-left --range 120000:120030\n"
      "  velt dedurev take.wav clean.wav --no-detection\n"
      "  velt dedurev take.wav clean.wav --range 100000:140000 --keep-versions cmp --accept before");
  command->callback([&context, o] { context.exitCode = RunDeDurev(context, *o); });
}

}  // namespace velt::shell
