// velt filter lowpass|highpass|bandpass|bandstop|notch: the five fixed-response filters.
#include <string>

#include "shell/tool_command.h"
#include "shell/toolbox_commands.h"
#include "toolbox/filter_engine.h"
#include "toolbox/filter_parameters.h"

namespace velt::shell {

namespace {

// Builds only the help text of one filter kind; nothing here checks a value. The lowest frequency
// is 40 Hz for band stop and 20 Hz for the others, and the upper limit's factor is 4500 for notch
// and 5000 for the rest. Example: a notch at fs 8000 gives L = 8000*4500/11025 ≈ 3265 Hz.
std::string Limits(FilterKind kind) {
  std::string text = "Frequencies from ";
  text += kind == FilterKind::BandStop ? "40" : "20";
  text += " Hz up to, not including, L = fs*";
  text += kind == FilterKind::Notch ? "4500" : "5000";
  text +=
      "/11025 for fs up to 11025 Hz, fs*10000/22050 up to 22050 Hz,\n"
      "fs*20000/44100 above (20000 Hz at 44100 Hz, 21768 Hz at 48000 Hz).\n";
  // Only the two-cutoff kinds get the ordering rule, and only the notch gets the rule on its band.
  if (kind == FilterKind::BandPass || kind == FilterKind::BandStop) {
    text += "The lower cutoff must lie below the higher one.\n";
  }
  if (kind == FilterKind::Notch) text += "The band must be at most half the notch frequency.\n";
  return text;
}

// Registers one kind as a subcommand of filter. The footer joins the limits, the warm-up and
// Ctrl-C notes and the example. The lambda captures kind by value, so each subcommand keeps its
// own kind for MakeFilterTool after this call returns.
void AddKind(CLI::App* filter, ShellContext& context, FilterKind kind, const char* summary,
             const char* example) {
  ToolCommandText text;
  text.summary = summary;
  text.footer =
      Limits(kind) +
      "A range is filtered with 100 samples of warm-up before it. Ctrl-C stops the run; what was "
      "filtered so far stays\n(exit status 3); a zero-phase run still finishes the backward pass over "
      "it.\nExample: " +
      std::string(example) + "\n";
  AddToolCommand(
      *filter, context, [kind] { return MakeFilterTool(kind); }, text);
}

}  // namespace

// With require_subcommand(1), CLI11 demands exactly one kind after "filter", so "velt filter"
// alone is refused before any tool is made.
void AddFilterCommand(CLI::App& app, ShellContext& context) {
  CLI::App* filter =
      app.add_subcommand("filter",
                         "Filter into a new soundfile: lowpass, highpass, bandpass, bandstop or "
                         "notch");
  filter->require_subcommand(1);
  filter->footer("Run 'velt filter KIND --help' for the options and limits of each filter.\n");
  AddKind(filter, context, FilterKind::LowPass, "Keep what lies below a cutoff frequency",
          "velt filter lowpass take.wav --cutoff 4000 --slope 40");
  AddKind(filter, context, FilterKind::HighPass, "Keep what lies above a cutoff frequency (rumble, hum)",
          "velt filter highpass take.wav --cutoff 40 --linear-phase");
  AddKind(filter, context, FilterKind::BandPass, "Keep what lies between two cutoff frequencies",
          "velt filter bandpass take.wav voice.wav --lower 300 --higher 3400");
  AddKind(filter, context, FilterKind::BandStop, "Take away what lies between two cutoff frequencies",
          "velt filter bandstop take.wav --lower 500 --higher 2000 --range 1:00..1:30");
  AddKind(filter, context, FilterKind::Notch, "Take away a narrow band around one frequency (hum)",
          "velt filter notch take.wav --frequency 50 --band 2");
}

}  // namespace velt::shell
