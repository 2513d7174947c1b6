// velt resample, velt adjust-rate and velt trim-length: the soundfile's time base.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "core/wave_file.h"
#include "shell/tool_command.h"
#include "shell/toolbox_commands.h"
#include "terminal/positions.h"
#include "toolbox/rate_operations.h"
#include "toolbox/toolbox_texts.h"

namespace velt::shell {

namespace {

// Footer opening shared by resample and adjust-rate, the two commands that set a new rate;
// trim-length keeps its rate and leaves it out.
constexpr const char* kRateHelp =
    "Rates offered: 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000 Hz; any other from 1 to 99999 "
    "Hz.\n";

// Trim length's other two measures of the new length.
struct TrimOptions {
  // Empty when --time was not given. The text can only be turned into a length once the source's
  // rate is known, so FillLength parses it rather than the command line.
  std::string time;
  // Unset when --bytes is absent, so that a given 0 stays distinguishable from no value and is
  // refused.
  std::optional<std::int64_t> bytes;
};

// Exactly one of --percent, --bytes and --time; a time in seconds of the source.
bool FillLength(const TrimOptions& o, const ToolCommandLine& line, ParameterValues& values,
                UserInterface& ui) {
  // Each measure given adds 1, so both --time 90s and --percent 50 give 2 and are refused, as is
  // giving none. --percent is not bound to TrimOptions, so its presence is read from line.given.
  const int measures =
      (!o.time.empty()) + o.bytes.has_value() + static_cast<int>(line.given.count("percent"));
  if (measures != 1) {
    ui.Error("Give the new length once: --time, --bytes or --percent.");
    return false;
  }
  if (o.bytes) {
    // 0 is a length like any other, and refused like one: it does not mean "not given".
    if (*o.bytes <= 0) {
      ui.Error(text::kNewLengthRange);
      return false;
    }
    // Goes to the tool as a number of bytes, header included, as the option's help says.
    values.Set("bytes", static_cast<double>(*o.bytes));
  }
  if (o.time.empty()) return true;
  // Opened only to learn the source's sampling rate, which a time or sample count needs.
  WaveFile probe;
  // A source that cannot be read is the run's to report.
  if (!probe.Open(line.source, kOpenRead)) return true;
  const int rate = probe.Header().samplesPerSec;
  std::string error;
  // Converts the text to frames at the source's rate. For example, 90s at 44100 Hz gives 3969000
  // frames.
  const auto frames = ParsePosition(o.time, rate, &error);
  if (!frames) {
    ui.Error(fmt::format("--time {}: {}.", o.time, error));
    return false;
  }
  if (*frames <= 0) {
    ui.Error(text::kNewLengthRange);
    return false;
  }
  // The tool gets seconds, so a length in samples becomes a fraction: 22050 samples at 44100 Hz
  // give 0.5, and 3969000 frames give 90.0.
  values.Set("seconds", static_cast<double>(*frames) / rate);
  return true;
}

}  // namespace

// Each block registers one tool command. Each factory lambda builds a new tool when the command is
// run.
void AddRateCommands(CLI::App& app, ShellContext& context) {
  {
    ToolCommandText text;
    text.summary = "Change the sampling rate, keeping the speed and pitch";
    text.footer = std::string(kRateHelp) +
                  "The result plays at the same speed and pitch at the new rate; a file of n samples gets\n"
                  "truncate(n * new rate / old rate) samples. Within 5 % of the old rate no lowpass runs.\n"
                  "Example: velt resample take.wav take48.wav --rate 48000\n";
    AddToolCommand(
        app, context, [] { return MakeResampleTool(); }, text);
  }
  {
    ToolCommandText text;
    text.summary = "Change only the rate in the header, so that the file plays faster or slower";
    text.sourceHelp = "The soundfile whose header gets the new rate, in place";
    text.footer = std::string(kRateHelp) +
                  "Only the header changes: the file plays faster or slower, not one sample is touched, and\n"
                  "nothing is registered. Example: velt adjust-rate take.wav --rate 22050\n";
    AddToolCommand(
        app, context, [] { return MakeAdjustRateTool(); }, text);
  }
  {
    // Shared between the option bindings below and the fill callback, which runs after parsing,
    // long after this function has returned.
    auto o = std::make_shared<TrimOptions>();
    ToolCommandText text;
    text.summary = "Change the length, keeping the sampling rate (longer and lower, or shorter and higher)";
    text.footer =
        "The data is resampled to the new length and the file keeps its sampling rate, so the sound becomes\n"
        "longer and lower, or shorter and higher. Give exactly one of --time, --bytes, --percent.\n"
        "Example: velt trim-length take.wav --percent 102.5\n";
    // The extra callback lets FillLength check the length and put it into the tool's parameter
    // values; a false return is its refusal.
    const ToolCommand trim = AddToolCommand(
        app, context, [] { return MakeTrimLengthTool(); }, text,
        [o](const ToolCommandLine& line, ParameterValues& values, UserInterface& ui) {
          return FillLength(*o, line, values, ui);
        });
    // Added after AddToolCommand because they belong only to trim-length and bind to the shared
    // TrimOptions.
    trim.app->add_option("--time", o->time,
                         "The new length as a time (1:02.5, 90s) or in samples (positions as 'velt --help' "
                         "explains)");
    trim.app->add_option("--bytes", o->bytes,
                         "The new size of the file in bytes, header included (1 to 999999999)");
  }
}

}  // namespace velt::shell
