/*
 * Puts each processing tool on the command line in one shape. AddToolCommand makes a sample tool
 * only to declare options from its abilities and parameter table; every option writes into one
 * ToolCommandLine shared with the command's callback. When the command runs, the callback presets
 * answers, makes a fresh tool, reads and checks the values, gives the hook and an own run their
 * turn, turns --range or --preview into sample positions, and runs a RunSession that asks through
 * NamedFileGuard. ShowOutcome then maps how the session ended to an exit status and prints either
 * a sentence or one JSON object.
 */
#include "shell/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/wave_file.h"
#include "run/run_range.h"
#include "run/run_texts.h"
#include "shell/play_command.h"
#include "shell/settings_startup.h"
#include "soundtree/tool_descriptor.h"
#include "terminal/console.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"

namespace velt::shell {

namespace {

// Used for the source and destination arguments when the command's ToolCommandText leaves its own
// help empty.
constexpr const char* kSourceHelp =
    "The soundfile to process (RIFF WAVE, 8-, 16-, 24- or 32-bit PCM or 32-bit float, mono or stereo); it is never changed";
constexpr const char* kDestinationHelp =
    "The result; default: the soundtree's next member when the source is registered, else the tool's own "
    "name beside the source (ZUDOR.WAV for DeClick) or the first free of RESULT.WAV, RESULT1.WAV ...";

// Turns flags into answers keyed by question, set before the session runs so that it finds them;
// both length questions get the same answer, and because the three length flags exclude one
// another, at most one of them presets each key.
void PresetAnswers(TerminalUserInterface& terminal, const ToolCommandLine& line) {
  if (line.yes) terminal.SetAssumeYes(true);
  for (const char* key : {"run.destination-length", "run.detection-length"}) {
    if (line.overwrite) terminal.Preset(key, "Overwrite the file");
    if (line.copyMissing) terminal.Preset(key, "Copy the missing part");
    if (line.process) terminal.Preset(key, "Process");
  }
  if (line.overwrite || line.yes) terminal.Preset("run.destination-format", "Yes");
  if (line.noRegister) terminal.Preset("register.confirm", "No");
  // With -y alone, register.confirm is not preset and is left to the assume-yes setting; only the
  // renaming and copying questions are fixed.
  if (line.registerSource || line.yes) {
    // Registering from the command line keeps the proposed name and copies the source to it.
    if (line.registerSource) terminal.Preset("register.confirm", "Yes");
    terminal.Preset("register.change-name", "No");
    terminal.Preset("register.copy-or-rename", "Copy");
  }
}

// -y answers the run's questions, but not whether to replace a file the user named: with a shell glob
// an original becomes a "destination" (`velt declick side*.wav`). Only --replace (the session then does
// not ask) or a Yes typed at a terminal replaces it.
class NamedFileGuard final : public UserInterface {
 public:
  // assumeYes_ is the -y state put back after a replace question.
  NamedFileGuard(TerminalUserInterface& terminal, bool assumeYes)
      : terminal_(terminal), assumeYes_(assumeYes) {}
  void Error(std::string_view text) override { terminal_.Error(text); }
  void Information(std::string_view text) override { terminal_.Information(text); }
  void Warning(std::string_view text) override { terminal_.Warning(text); }
  // For the two replace keys, assume-yes is off only while that one question is asked, so a
  // terminal user must answer it; it is then restored so later questions are answered as -y says.
  // Every other question passes straight through.
  int Ask(const Question& question) override {
    if (question.key != kReplaceNamedKey && question.key != kReplaceNamedDetectionKey) {
      return terminal_.Ask(question);
    }
    terminal_.SetAssumeYes(false);
    const int answer = terminal_.Ask(question);
    terminal_.SetAssumeYes(assumeYes_);
    return answer;
  }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return terminal_.AskText(key, prompt, initial);
  }

 private:
  TerminalUserInterface& terminal_;
  bool assumeYes_;
};

// The table's values from the words typed; false (reported) when one is not a value of its row.
bool ReadValues(const ParameterTable& table, const ToolCommandLine& line, ParameterValues& values,
                UserInterface& ui) {
  // Rows not typed keep the defaults already in values; a switch counts only when given, text is
  // taken as typed, and any other row is parsed by its own ValueOf. The first word that is not a
  // value of its row stops the reading.
  for (const ParameterSpec& row : table.Rows()) {
    if (row.kind == ParameterKind::Switch) {
      if (const auto given = line.switches.find(row.key); given != line.switches.end() && given->second) {
        values.Set(row.key, 1);
      }
      continue;
    }
    const auto given = line.given.find(row.key);
    if (given == line.given.end()) continue;
    if (row.kind == ParameterKind::Text) {
      values.SetText(row.key, given->second);
      continue;
    }
    const auto value = row.ValueOf(given->second);
    if (!value) {
      std::string words;
      for (const ListEntry& entry : row.entries)
        words += (words.empty() ? "" : ", ") + entry.word;
      // A choice accepts only its words; any other row accepts a number and, when it has entries,
      // also their words.
      ui.Error(row.kind == ParameterKind::Choice
                   ? fmt::format("--{} {}: give one of {}.", row.key, given->second, words)
                   : fmt::format("--{} {}: give a number{}.", row.key, given->second,
                                 words.empty() ? "" : " or one of " + words));
      return false;
    }
    values.Set(row.key, *value);
  }
  return true;
}

// A position or range typed on the command line, in the source's samples.
std::optional<std::int64_t> SourceRate(const std::string& source, UserInterface& ui) {
  // Opens the source read-only only to learn its sample rate, which turns times into sample
  // numbers; a source that will not open gives no rate.
  WaveFile probe(&ui);
  if (!probe.Open(source, kOpenRead)) return std::nullopt;
  return probe.Header().samplesPerSec;
}

// The range's end is not included, so a range of 1000 to 2000 prints "samples 1000 to 1999".
std::string Scope(const RunOutcome& o) {
  if (o.plan.range.WholeFile()) return "the whole file";
  return fmt::format("samples {} to {}", o.plan.range.start, o.plan.range.end - 1);
}

// One member per row of the table, hidden rows included, so a script sees every value the run
// used.
std::string ValuesJson(const ParameterTable& table, const ParameterValues& values) {
  JsonObject json;
  for (const ParameterSpec& row : table.Rows()) {
    if (row.kind == ParameterKind::Text) {
      json.Add(row.key, values.Text(row.key));
    } else if (row.kind == ParameterKind::Switch) {
      json.Add(row.key, values.On(row.key));
    } else if (row.kind == ParameterKind::Choice) {
      // A choice is given as its word ("large", "none"), a number when its words are numbers ("40").
      const std::string word = row.Spell(values.Get(row.key));
      // An empty ParameterSpec is used only to try the word as a plain number.
      if (const auto number = ParameterSpec{}.ValueOf(word)) {
        json.Add(row.key, *number);
      } else {
        json.Add(row.key, word);
      }
    } else if (!std::isfinite(values.Get(row.key))) {
      // A word for what no number says ("measured"): the run's figures carry the value it found.
      json.Add(row.key, row.Spell(values.Get(row.key)));
    } else {
      // A value is a number, even where a list word stands for it: scripts compare numbers.
      json.Add(row.key, values.Get(row.key));
    }
  }
  return json.str();
}

}  // namespace

// --replace allows it at once; otherwise the question goes through the guard, so -y cannot answer
// it.
bool ReplaceNamedFile(ShellContext& context, const ToolCommandLine& line, const std::string& path) {
  if (line.replace) return true;
  NamedFileGuard guard(context.ui, line.yes);
  return AskYes(guard, kReplaceNamedKey, fmt::format(fmt::runtime(text::kReplaceNamed), path));
}

void ReportKeptFile(UserInterface& ui, const std::string& path) {
  ui.Error(fmt::format(
      "{} already exists and was left as it was; nothing was written (--replace replaces it).", path));
}

// Refused, Cancelled, Failed and NothingToDo end here with their own statuses, and NothingToDo
// prints only under --json; Done and BrokenOff fall through to print figures.
int ShowOutcome(ShellContext& context, const Tool& tool, const ParameterValues& values, const RunOutcome& o) {
  switch (o.end) {
    case SessionEnd::Refused:
      return kExitUsage;
    case SessionEnd::Cancelled:
      // A cancelled run that left an existing file untouched names it, so the user knows nothing
      // was written.
      if (!o.kept.empty()) ReportKeptFile(context.ui, o.kept);
      return kExitCancelled;
    case SessionEnd::Failed:
      return kExitFailure;
    case SessionEnd::NothingToDo:
      if (context.json) {
        Print(
            "{}\n",
            JsonObject().Add("tool", tool.Key()).Add("source", o.plan.source).Add("nothingToDo", true).str());
      }
      return kExitOk;
    case SessionEnd::Done:
    case SessionEnd::BrokenOff:
      break;
  }
  // A run broken off still prints what it wrote, but ends with the interrupted status.
  const bool interrupted = o.end == SessionEnd::BrokenOff;
  if (context.json) {
    JsonObject json;
    json.Add("tool", tool.Key()).Add("source", o.plan.source).Add("destination", o.plan.destination);
    if (!o.plan.detection.empty()) json.Add("detection", o.plan.detection);
    // A whole-file run is JSON null; otherwise start and end, with end not included.
    if (o.plan.range.WholeFile()) {
      json.AddRaw("range", "null");
    } else {
      json.AddRaw("range", JsonObject().Add("start", o.plan.range.start).Add("end", o.plan.range.end).str());
    }
    json.Add("preview", o.stretchOnly)
        .AddRaw("parameters", ValuesJson(tool.Parameters(), values))
        .Add("interrupted", interrupted)
        .Add("samples", o.figures.samples)
        .Add("seconds", o.figures.seconds)
        .Add("ratio", o.figures.Ratio())
        .Add("preciseSeconds", o.figures.preciseSeconds)
        .Add("preciseRatio", o.figures.PreciseRatio());
    // A negative count means the tool does not count interventions, so the member is left out.
    if (o.toolFigures.interventions >= 0) json.Add("interventions", o.toolFigures.interventions);
    // The tool's json entries are already JSON text and go in raw; jsonTexts are plain strings and
    // get quoted.
    for (const auto& [key, value] : o.toolFigures.json)
      json.AddRaw(key, value);
    for (const auto& [key, value] : o.toolFigures.jsonTexts)
      json.Add(key, value);
    json.Add("registered", o.registered).Add("report", o.report);
    Print("{}\n", json.str());
  } else if (!context.ui.Quiet()) {
    if (!o.report.empty()) Print("{}\n", TerminalText(o.report));
    std::string also;
    // Further files the tool wrote are appended after the destination as ", name".
    for (const std::string& file : o.toolFigures.written)
      also += ", " + file;
    // An in-place tool has no destination, so only the source is named, as changed or as left
    // unchanged.
    if (tool.Abilities().inPlace) {
      Print("{}: {} {}.\n", o.tool, o.plan.source, interrupted ? "was left as it was" : "changed in place");
    } else if (interrupted) {
      Print("{}: interrupted after {} samples; what was processed of {} is in {}{}.\n", o.tool,
            o.figures.samples, Scope(o), o.plan.destination, also);
    } else {
      Print("{}: {}{} of {} written to {}{}.\n", o.tool, o.stretchOnly ? "a preview of " : "", Scope(o),
            o.plan.source, o.plan.destination, also);
    }
  }
  return interrupted ? kExitInterrupted : kExitOk;
}

// The sample tool only declares options and is dropped after this returns; each run makes a fresh
// tool. line is shared by the option callbacks, the command's callback and the returned
// ToolCommand, so a command's own options can fill it as well.
ToolCommand AddToolCommand(CLI::App& parent, ShellContext& context, ToolMaker make,
                           const ToolCommandText& text, ValueHook hook, OwnRun ownRun) {
  auto line = std::make_shared<ToolCommandLine>();
  const std::unique_ptr<Tool> sample = make();
  const ToolAbilities abilities = sample->Abilities();
  const RunOptions frame = sample->FrameOptions();
  CLI::App* command = parent.add_subcommand(sample->Key(), text.summary);
  command->add_option("source", line->source, text.sourceHelp.empty() ? kSourceHelp : text.sourceHelp)
      ->required();
  // An in-place tool writes into its source and gets no destination options.
  if (!abilities.inPlace) {
    command->add_option("destination", line->destination,
                        text.destinationHelp.empty() ? kDestinationHelp : text.destinationHelp);
    command->add_option("-o,--output", line->destination, "The same as DESTINATION");
  }

  // A hidden row gets no option but keeps its default. Words are only stored here; ReadValues
  // parses them in the callback, so a bad word is reported with its row's key.
  for (const ParameterSpec& row : sample->Parameters().Rows()) {
    if (row.hidden) continue;
    const std::string name = "--" + row.key;
    if (row.kind == ParameterKind::Switch) {
      command->add_flag_callback(
          name, [line, key = row.key] { line->switches[key] = true; }, row.help);
      continue;
    }
    command->add_option_function<std::string>(
        name, [line, key = row.key](const std::string& word) { line->given[key] = word; }, row.help);
  }
  if (frame.detectionFile) {
    command->add_option("--det", line->detection,
                        "The detection file; default: the destination's name with .det");
  }
  CLI::Option* rangeOption = nullptr;
  if (abilities.ranges) {
    rangeOption = command->add_option(
        "--range", line->range,
        "Process only START:END of a copy of the source (positions as 'velt --help' explains), "
        "END not included; the rest of the destination keeps the source's samples");
    auto* overwrite =
        command->add_flag("--overwrite", line->overwrite,
                          "Range run into files of another length: overwrite them with a copy of "
                          "the source");
    auto* copyMissing =
        command->add_flag("--copy-missing", line->copyMissing,
                          "Range run into files of another length: copy only the missing part");
    auto* process = command->add_flag("--process", line->process,
                                      "Range run into files of another length: process them as they are");
    // The three answers to a length question exclude one another, so at most one of them can be
    // given.
    overwrite->excludes(copyMissing)->excludes(process);
    copyMissing->excludes(process);
  }
  CLI::Option* localTimeOption = nullptr;
  // localTimeOption is kept so the callback can tell whether --local-time was typed.
  if (abilities.stretchOnly) {
    CLI::Option* preview = command->add_option(
        "--preview", line->previewAt,
        "Only write the stretch around this position into DESTINATION, for listening; nothing "
        "is registered");
    // A preview is a stretch of its own: with a range as well, one of the two would be ignored.
    if (rangeOption != nullptr) preview->excludes(rangeOption);
    command->add_flag(
        "--play", line->play,
        "Play the stretch written by --preview (or by a test run) once it is written, through the setup's play device "
        "(Space or Esc stops)");
    localTimeOption = command->add_option(
        "--local-time", line->localTime,
        "Length of the --preview stretch in seconds (default: the setup's local processing time, 5 s unless "
        "changed)");
  }
  if (frame.offerRegistration) {
    auto* registerFlag = command->add_flag(
        "--register", line->registerSource,
        "Register an unregistered source as the root of a new soundtree first, under the proposed name; "
        "without it, a run into a destination you name does not offer to register");
    command
        ->add_flag("--no-register", line->noRegister,
                   "Leave an unregistered source unregistered without asking")
        ->excludes(registerFlag);
  }
  if (!abilities.inPlace) {
    command->add_flag(
        "--replace", line->replace,
        frame.detectionFile
            ? "Replace an existing DESTINATION and its detection file (--det) without asking; "
              "without it Velt asks at a terminal and otherwise refuses (-y does not answer this)"
            : "Replace an existing DESTINATION without asking; without it Velt asks at a terminal "
              "and otherwise refuses (-y does not answer this)");
  }
  command->add_flag("-y,--yes", line->yes,
                    "Answer Yes to every yes/no question (but not whether to replace a file you named: "
                    "see --replace)");
  // --json writes into the shell-wide context, which ShowOutcome and the start-up read.
  command->add_flag("--json", context.json, "Print the outcome and the figures as JSON");
  const std::string limits = sample->Parameters().Limits();
  command->footer((limits.empty() ? "" : "Limits:\n" + limits) + text.footer);

  // context is captured by reference and must outlive the parsing; make, line, hook and ownRun are
  // copies shared by every call.
  command->callback([&context, make, line, hook, ownRun, localTimeOption] {
    TerminalUserInterface& terminal = context.ui;
    PresetAnswers(terminal, *line);
    const std::unique_ptr<Tool> tool = make();
    ParameterValues values = tool->Parameters().Defaults();
    // The hook runs only after every table value was read, and either refusal ends the command
    // with the usage status.
    if (!ReadValues(tool->Parameters(), *line, values, terminal) ||
        (hook && !hook(*line, values, terminal))) {
      context.exitCode = kExitUsage;
      return;
    }
    // An own run that returns a status ends the command here; no status means it goes on to the
    // session's run.
    if (const auto code = ownRun ? ownRun(*line, *tool, values) : std::nullopt) {
      context.exitCode = *code;
      return;
    }
    if (line->play && line->previewAt.empty()) {
      terminal.Error("--play plays what --preview writes: give --preview POSITION as well.");
      context.exitCode = kExitUsage;
      return;
    }
    SessionRequest request;
    request.source = line->source;
    request.destination = line->destination;
    request.detection = line->detection;
    request.replaceNamed = line->replace;
    // An unregistered source has no soundtree, so a destination the user names is none of its members:
    // registering the source (a copy of it) would only leave the result outside the tree.
    request.offerRegistration = line->destination.empty() || line->registerSource;
    // Positions may be times, so the source's rate is needed first; the range is read when
    // present, and --preview otherwise.
    if (!line->range.empty() || !line->previewAt.empty()) {
      const auto rate = SourceRate(line->source, terminal);
      if (!rate) {
        context.exitCode = kExitFailure;
        return;
      }
      std::string error;
      if (!line->range.empty()) {
        const auto parsed = ParseRange(line->range, *rate, &error);
        if (!parsed) {
          terminal.Error(fmt::format("--range {}: {}.", line->range, error));
          context.exitCode = kExitUsage;
          return;
        }
        request.range = RunRange{parsed->start, parsed->end};
      } else {
        const auto cursor = ParsePosition(line->previewAt, *rate, &error);
        if (!cursor) {
          terminal.Error(fmt::format("--preview {}: {}.", line->previewAt, error));
          context.exitCode = kExitUsage;
          return;
        }
        // When --local-time was not typed, the setup's local processing time replaces the field's
        // default.
        if (localTimeOption && localTimeOption->count() == 0)
          line->localTime = LoadSettings(terminal).localProcessingTime;
        // The source is opened again for its length, which PreviewStretch needs to place the
        // stretch.
        WaveFile probe(&terminal);
        if (!probe.Open(line->source, kOpenRead)) {
          context.exitCode = kExitFailure;
          return;
        }
        const auto stretch =
            PreviewStretch(*cursor, line->localTime, static_cast<int>(*rate), probe.GetLength(), terminal);
        if (!stretch) {
          context.exitCode = kExitUsage;
          return;
        }
        request.stretch = RunRange{stretch->start, stretch->end};
      }
    }
    // Progress is silenced under -q or --json so that nothing mixes with the JSON on standard
    // output.
    TerminalObserver observer(terminal.Quiet() || context.json);
    NamedFileGuard guard(terminal, line->yes);
    RunSession session(guard, context.tools, observer);
    const RunOutcome outcome = session.Run(*tool, values, request);
    context.exitCode = ShowOutcome(context, *tool, values, outcome);
    // Plays only a preview stretch whose run ended with the OK status; a failed play sets the exit
    // status.
    if (line->play && request.stretch && context.exitCode == kExitOk)
      context.exitCode = PlayWrittenFile(terminal, request.destination);
  });
  return {command, line};
}

}  // namespace velt::shell
