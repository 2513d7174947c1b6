// The signal toolbox on the command line: velt filter, eq, eq-preset, resample, adjust-rate,
// trim-length, mono, stereo, cd-format, raw2wav and wav2raw; and what their files share, some of it
// (the watched interface, the registration options) with the restoration commands as well.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_status.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/processing_run.h"
#include "run/run_report.h"
#include "run/tool.h"
#include "shell/command.h"
#include "toolbox/filter_engine.h"

namespace velt {
class ToolDescriptor;
}  // namespace velt

namespace velt::shell {

// Passes everything on to the terminal and remembers whether an error was shown, so that a run that
// did not start can be told apart: refused (an error was shown) or cancelled at a question.
class ToolUserInterface final : public UserInterface {
 public:
  explicit ToolUserInterface(UserInterface& inner) : inner_(inner) {}
  void Error(std::string_view text) override {
    errors_ = true;
    inner_.Error(text);
  }
  void Information(std::string_view text) override { inner_.Information(text); }
  void Warning(std::string_view text) override { inner_.Warning(text); }
  int Ask(const Question& question) override { return inner_.Ask(question); }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return inner_.AskText(key, prompt, initial);
  }
  bool ErrorShown() const { return errors_; }

 private:
  UserInterface& inner_;
  bool errors_ = false;
};

// Adds every toolbox command.
void AddToolboxCommands(CLI::App& app, ShellContext& context);

void AddFilterCommand(CLI::App& app, ShellContext& context);
void AddEqualizerCommands(CLI::App& app, ShellContext& context);
void AddRateCommands(CLI::App& app, ShellContext& context);
void AddConversionCommands(CLI::App& app, ShellContext& context);

// What every toolbox run takes from the command line.
struct ToolRunOptions {
  std::string source;
  std::string destination;
  std::string range;
  bool yes = false;
  bool overwrite = false;
  bool copyMissing = false;
  bool process = false;
};

// SOURCE [DESTINATION], --yes, and with a range --range and the answers for a destination of
// another length.
void AddToolRunOptions(CLI::App* command, ToolRunOptions& options, bool withRange);
// Presets the answers the options give.
void ApplyAnswers(ShellContext& context, const ToolRunOptions& options);
// The --range option as frames of the source; RunRange::All() without one; nullopt (reported) when it
// cannot be read.
std::optional<RunRange> ReadRange(const ToolRunOptions& options, UserInterface& ui);

// Opens the destination a run writes: a new file for a whole-file run, the copy of the source that
// the frame made for a range run. False (reported by the file layer) when it cannot be opened.
bool OpenDestination(WaveFile& destination, const RunPlan& plan, const WaveHeader& format);
// The stretch --preview POSITION asks for, `seconds` long around it; nullopt (reported) when the
// position cannot be read or the stretch is empty.
std::optional<Stretch> ReadPreview(const std::string& previewAt, double seconds, int samplesPerSec,
                                   std::int64_t length, UserInterface& ui);

// The ending of a run: the completion report on stdout (or the figures as JSON), registration in the
// soundtree when the source belongs to one (also after a Break), and the exit status.
struct ToolRunEnd {
  RunStatus status = RunStatus::Done;
  RunFigures figures;
  std::string report;     // the system's text; empty: the standard completion report
  std::string summary;    // a line of what was written, after the report
  std::string extraJson;  // more ,"key":value pairs for --json

  // The figures of a run that ended with `status` after `samples` source frames, timed by the timer.
  void SetFigures(std::int64_t samples, std::int64_t samplesPerSec, const RunTimer& timer);
};
int FinishToolRun(ShellContext& context, ProcessingRun& frame, const RunPlan& plan,
                  const ToolDescriptor& tool, const ToolRunEnd& end);

// "very-good" or "good" -> 8 or 4.
int QualityOf(const std::string& word);

}  // namespace velt::shell
