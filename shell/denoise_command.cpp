/*
 * Builds the denoise and dehiss subcommands from one AddTool, which differs only in texts and in
 * the tool its factory makes. The test-run options live in a shared TestOptions that CLI11 fills.
 * The check callback fills in the default test time and validates names through CheckNames. The
 * run callback TestRun takes over only when --test-at was given and otherwise returns no status. A
 * test run probes the source, centres a stretch on the position, and runs a RunSession into a
 * private temporary folder. It then moves or keeps the result, reports, and may play it.
 */
#include "shell/denoise_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "shell/play_command.h"
#include "shell/settings_startup.h"
#include "shell/tool_command.h"
#include "spectral/noise_reducer.h"
#include "spectral/noise_tools.h"
#include "spectral/texts.h"
#include "terminal/console.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"

namespace velt::shell {

namespace {

// What the test run takes from the command line.
struct TestOptions {
  // Empty means no test run; every test branch keys off this string.
  std::string at;
  double seconds = kDefaultLocalSeconds;  // the setup's local processing time unless given
  // Set by AddTool, so that the check callback can tell whether --test-seconds was given before
  // loading the setup's time.
  CLI::Option* secondsOption = nullptr;
  std::string output;
  bool keep = false;
};

// Moves the temporary result to the name the user gave; a copy when the two lie on different disks.
bool MoveResult(const std::string& from, const std::string& to, UserInterface& ui) {
  std::error_code error;
  // rename replaces an existing file at `to`. It fails across filesystems, which is what the copy
  // handles.
  std::filesystem::rename(from, to, error);
  if (!error) return true;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    ui.Error(fmt::format("The test result could not be written to {}: {}.", to, error.message()));
    return false;
  }
  // A failure to remove the original is ignored: the result is already under its new name.
  std::filesystem::remove(from, error);
  return true;
}

// The checks of the command line the dialog makes on names, before any file is looked at.
bool CheckNames(const TestOptions& test, const ToolCommandLine& line, UserInterface& ui) {
  const bool testRun = !test.at.empty();
  // A test run writes only its temporary or --test-output, so a destination as well is refused.
  if (testRun && !line.destination.empty()) {
    ui.Error("A test run writes no destination; name its result with --test-output FILE.");
    return false;
  }
  // This request is built only to reuse the name checks of CheckNoiseReductionRequest; it is never
  // run.
  NoiseReductionRequest request;
  request.tool = NoiseTool::DeHiss;  // the names only: DeHiss needs no NoisePrint
  request.settings = NoiseReductionSettings::Defaults(NoiseTool::DeHiss);
  request.sourcePath = line.source;
  // In a test run, the output checked is --test-output, which may be empty when the result is not
  // to be kept.
  request.outputPath = testRun ? test.output : line.destination;
  if (testRun) request.localSeconds = test.seconds;
  if (const auto refusal = CheckNoiseReductionRequest(request)) {
    ui.Error(*refusal);
    return false;
  }
  return true;
}

// The test run: the local processing time around a position, as a stretch of the session into a
// temporary soundfile that is removed again unless kept; nothing is registered, no report is shown.
std::optional<int> TestRun(ShellContext& context, NoiseTool noiseTool, const TestOptions& test,
                           const ToolCommandLine& line, Tool& tool, const ParameterValues& values) {
  // No status means no test run, and the ordinary run goes ahead.
  if (test.at.empty()) return std::nullopt;
  TerminalUserInterface& ui = context.ui;
  WaveHeader format;
  std::int64_t length = 0;
  {
    WaveFile probe(&ui);
    if (!probe.Open(line.source, kOpenRead)) return kExitFailure;
    format = probe.Header();
    length = probe.GetLength();
  }
  std::string error;
  // The rate lets a time such as 1:30 be turned into a sample number.
  const auto position = ParsePosition(test.at, format.samplesPerSec, &error);
  if (!position) {
    ui.Error(fmt::format("--test-at {}: {}.", test.at, error));
    return kExitUsage;
  }
  if (*position >= length) {
    ui.Error(fmt::format("--test-at {} lies past the end of the soundfile, which has {} samples.", test.at,
                         length));
    return kExitUsage;
  }
  // The local range is clipped to the file anyway; a longer time (even an infinite one) means the whole
  // file, and must not overflow the frame count.
  const double seconds = std::min(test.seconds, 2.0 * static_cast<double>(length + 1) / format.samplesPerSec);
  const auto half = static_cast<std::int64_t>(seconds * format.samplesPerSec / 2.0);
  // The result goes into a folder of its own, made exclusively (mode 0700): nothing planted in the
  // temporary folder can redirect it, and a signal removes it with the folder.
  const std::string folder = TemporaryFolder::Standard().CreateFolder();
  if (folder.empty()) {
    ui.Error(fmt::format("No temporary folder can be made in {} ({}).", TemporaryFolder::Standard().Path(),
                         std::strerror(errno)));
    return kExitFailure;
  }
  SessionRequest request;
  request.source = line.source;
  request.destination = folder + "/test-run.wav";
  // The result and the folder are registered as temporaries and forgotten again in Cleanup's
  // destructor.
  RegisterTemporary(request.destination);
  std::error_code ignored;
  // What is not kept goes, folder and all, however the command ends.
  struct Cleanup {
    const std::string& folder;
    const std::string& result;
    bool keep = false;
    ~Cleanup() {
      if (keep) {
        ForgetTemporary(result);
        ForgetTemporary(folder);
        return;
      }
      std::error_code error;
      std::filesystem::remove(result, error);
      std::filesystem::remove(folder, error);
      ForgetTemporary(result);
      ForgetTemporary(folder);
    }
  } cleanup{folder, request.destination};
  // The end is exclusive. Example: position 100, half 220500, length 1000000 gives a start clamped
  // to 0 and an end of 220600 + 1 = 220601. The length is at least 1 here, because a position past
  // the end was already refused.
  request.stretch =
      RunRange{std::clamp<std::int64_t>(*position - half, 0, std::max<std::int64_t>(length - 1, 0)),
               std::clamp<std::int64_t>(*position + half, 0, length - 1) + 1};
  request.offerRegistration = false;
  // The temporary is the command's own file; the name the user gave is asked about before the run.
  request.replaceNamed = true;
  // symlink_status makes a dangling link count as an existing name too. Declining the replacement
  // keeps the file and ends as cancelled.
  if (!test.output.empty() && std::filesystem::exists(std::filesystem::symlink_status(test.output)) &&
      !ReplaceNamedFile(context, line, test.output)) {
    ReportKeptFile(ui, test.output);
    return kExitCancelled;
  }

  TerminalObserver observer(ui.Quiet() || context.json);
  RunSession session(ui, context.tools, observer);
  const RunOutcome outcome = session.Run(tool, values, request);
  const std::string& temporary = request.destination;
  // Done and BrokenOff both go on to deliver what was written. The other ends return at once, and
  // Cleanup removes the temporary unless it was kept.
  switch (outcome.end) {
    case SessionEnd::Done:
    case SessionEnd::BrokenOff:
      break;
    case SessionEnd::Refused:
      return kExitUsage;
    case SessionEnd::Cancelled:
      return kExitCancelled;
    case SessionEnd::Failed:
      std::filesystem::remove(temporary, ignored);
      return kExitFailure;
    case SessionEnd::NothingToDo:  // DeNoise always has something to do
      std::filesystem::remove(temporary, ignored);
      return kExitOk;
  }
  std::string kept;
  if (!test.output.empty()) {
    // A failed move removes the temporary at once and ends as a failure.
    if (!MoveResult(temporary, test.output, ui)) {
      std::filesystem::remove(temporary, ignored);
      return kExitFailure;
    }
    kept = test.output;
  } else if (test.keep) {
    kept = temporary;
    // With keep set, Cleanup only forgets the result and its folder and leaves both on disk.
    cleanup.keep = true;
  }
  // The range comes from the session's plan, not from the stretch that was asked for. Its end is
  // exclusive, hence range.end - 1 in the message below.
  const RunRange& range = outcome.plan.range;
  const bool interrupted = outcome.end == SessionEnd::BrokenOff;
  if (context.json) {
    Print("{}\n", JsonObject()
                      .Add("tool", NoiseToolKey(noiseTool))
                      .Add("test", true)
                      .Add("source", line.source)
                      .Add("start", range.start)
                      .Add("end", range.end)
                      .Add("samples", outcome.figures.samples)
                      .Add("interrupted", interrupted)
                      .Add("result", kept.empty() ? temporary : kept)
                      .Add("kept", !kept.empty())
                      .str());
  } else if (!ui.Quiet()) {
    Print("{} test run of samples {} to {}: {}.\n", outcome.tool, range.start, range.end - 1,
          kept.empty() ? fmt::format("the result was written to {} and is removed again (--keep or "
                                     "--test-output FILE keeps it)",
                                     temporary)
                       : "the result is in " + kept);
  }
  // An interrupted run is not played. Otherwise the play status replaces the OK status.
  int status = interrupted ? kExitInterrupted : kExitOk;
  if (line.play && !interrupted) status = PlayWrittenFile(ui, kept.empty() ? temporary : kept);
  // An unkept result is removed here; Cleanup then removes the empty folder.
  if (kept.empty()) std::filesystem::remove(temporary, ignored);
  return status;
}

void AddTool(CLI::App& app, ShellContext& context, NoiseTool noiseTool) {
  const bool deNoise = noiseTool == NoiseTool::DeNoise;
  // Shared by the two callbacks and the option bindings, so all of them see what CLI11 parsed.
  auto test = std::make_shared<TestOptions>();
  ToolCommandText text;
  text.summary = deNoise ? "Remove wideband noise against the current NoisePrint, into a new soundfile"
                         : "Remove hiss of a given level (no NoisePrint needed), into a new soundfile";
  text.footer =
      "Frames of the high band (above a gentle split; the low band passes untouched) are transformed, each\n"
      "frequency loses what does not rise above the noise, and the gains are averaged over neighbouring\n"
      "frames. Larger frames tell tones from noise more finely; more smoothing and more overlap give a "
      "steadier\nresult.\n";
  if (deNoise) {
    text.footer +=
        "DeNoise subtracts the current NoisePrint (see 'velt noiseprint'), which must come from a soundfile of\n"
        "the same sampling frequency and resolution.\n";
  } else {
    text.footer +=
        "DeHiss assumes white hiss: gain 5 means a hiss of about 200 (16-bit units), 44 dB below full scale;\n"
        "on 8-bit files the same gain is milder.\n";
  }
  text.footer +=
      "A range run needs context around the range (the frames it averages over): a range too close to either\n"
      "end of the file is refused. Ctrl-C stops a run; what was processed stays (exit 3).\n"
      "Examples:\n";
  if (deNoise) {
    text.footer +=
        "  velt noiseprint take take.wav --block 0:2.5 --name \"Side A groove\"\n"
        "  velt denoise take.wav clean.wav                        # the current NoisePrint, default settings\n"
        "  velt denoise take.wav clean.wav --noiseprint \"Side A groove\" --weight large --frame-size "
        "very-large\n"
        "  velt denoise take.wav clean.wav --range 1:02.5..1:10 --weight 0.5\n"
        "  velt denoise take.wav --test-at 1:30 --test-output try.wav   # five seconds around 1:30\n";
  } else {
    text.footer +=
        "  velt dehiss take.wav clean.wav                         # gain 5, default settings\n"
        "  velt dehiss take.wav clean.wav --gain 4.5 --carving none\n"
        "  velt dehiss take.wav clean.wav --gain small --range 30000:90000\n"
        "  velt dehiss take.wav --test-at 45.0 --test-seconds 3 --keep\n";
  }
  const ToolCommand command = AddToolCommand(
      app, context, [noiseTool] { return MakeNoiseTool(noiseTool); }, text,
      [test](const ToolCommandLine& line, ParameterValues&, UserInterface& ui) {
        // The setup's local processing time replaces the built-in default only for a test run, and
        // only when --test-seconds was not given.
        if (!test->at.empty() && test->secondsOption && test->secondsOption->count() == 0)
          test->seconds = LoadSettings(ui).localProcessingTime;
        return CheckNames(*test, line, ui);
      },
      [&context, noiseTool, test](const ToolCommandLine& line, Tool& tool, const ParameterValues& values) {
        return TestRun(context, noiseTool, *test, line, tool, values);
      });
  CLI::App* sub = command.app;
  auto* testAt = sub->add_option("--test-at", test->at,
                                 "Test run: process only the local processing time around this position "
                                 "(a sample number or a time) into a temporary soundfile; nothing is "
                                 "registered and no report is shown");
  // A test run is its own stretch, so it cannot be combined with --range or --preview.
  testAt->excludes(sub->get_option("--range"))->excludes(sub->get_option("--preview"));
  // The option pointer is stored so that the check callback can count whether --test-seconds
  // appeared.
  test->secondsOption = sub->add_option("--test-seconds", test->seconds,
                                        "Local processing time of a test run, in seconds (above 0; default: "
                                        "the setup's local processing time, 5 s unless changed)")
                            ->needs(testAt);
  sub->add_option("--test-output", test->output, "Keep the test run's result under this name (a .wav file)")
      ->needs(testAt);
  sub->add_flag("--keep", test->keep, "Keep the test run's temporary result and say where it is")
      ->needs(testAt);
}

}  // namespace

// DeNoise is registered first, then DeHiss, each as its own subcommand.
void AddDeNoiseCommands(CLI::App& app, ShellContext& context) {
  AddTool(app, context, NoiseTool::DeNoise);
  AddTool(app, context, NoiseTool::DeHiss);
}

}  // namespace velt::shell
