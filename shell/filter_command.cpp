// velt filter lowpass|highpass|bandpass|bandstop|notch: the five fixed-response filters.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "core/wave_file.h"
#include "restore/run_progress.h"
#include "shell/json.h"
#include "shell/terminal_progress.h"
#include "shell/toolbox_commands.h"
#include "soundtree/objections.h"
#include "toolbox/filter_engine.h"
#include "toolbox/filter_parameters.h"
#include "toolbox/toolbox_texts.h"

namespace velt::shell {

namespace {

struct FilterOptions {
  ToolRunOptions run;
  FilterKind kind = FilterKind::LowPass;
  double frequency = 1000;
  double higherFrequency = 0;
  int slope = 20;
  int band = 1;
  bool linearPhase = false;
  std::string previewAt;
  double localTime = 5.0;
};

int Preview(ShellContext& context, const FilterOptions& o, const FilterSettings& settings,
            ToolUserInterface& ui) {
  if (o.run.destination.empty()) {
    ui.Error("--preview writes the filtered stretch into DESTINATION; name one.");
    return kExitUsage;
  }
  WaveFile source(&ui);
  if (!source.Open(o.run.source, kOpenRead)) return kExitFailure;
  const WaveHeader format = source.Header();
  const auto stretch = ReadPreview(o.previewAt, o.localTime, format.samplesPerSec, source.GetLength(), ui);
  if (!stretch) return kExitUsage;
  WaveFile destination(&ui);
  if (!destination.Open(o.run.destination, kOpenCreateReadWrite) ||
      !destination.SetHeader(EmptyLike(format))) {
    return kExitFailure;
  }
  RunStatus status;
  {
    BreakScope breakScope;
    TerminalProgress bar(FilterCaption(settings.kind));
    RunProgress progress(bar, false);
    status = RunFilterStretch(settings, source, destination, stretch->start, stretch->end, progress, ui);
    bar.Finish();
  }
  destination.FlushHeader();
  destination.Close();
  if (status != RunStatus::Done && status != RunStatus::BrokenOff) return kExitFailure;
  if (!context.json) {
    fmt::print("Preview of samples {} to {} written to {}.\n", stretch->start, stretch->end,
               o.run.destination);
  } else {
    fmt::print("{}\n", JsonObject()
                           .Add("preview", true)
                           .Add("start", stretch->start)
                           .Add("end", stretch->end)
                           .Add("destination", o.run.destination)
                           .str());
  }
  return status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

int RunFilterCommand(ShellContext& context, const FilterOptions& o) {
  ApplyAnswers(context, o.run);
  ToolUserInterface ui(context.ui);
  FilterSettings settings;
  settings.kind = o.kind;
  settings.frequency = static_cast<float>(o.frequency);
  settings.higherFrequency = settings.IsBand() ? static_cast<float>(o.higherFrequency) : 0.0f;
  settings.choice = o.kind == FilterKind::Notch ? RejectionBandIndexOf(o.band) : SlopeIndexOf(o.slope);
  settings.linearPhase = o.linearPhase;

  int rate = 0;
  {
    WaveFile probe(&ui);
    if (!probe.Open(o.run.source, kOpenRead)) return kExitFailure;
    rate = probe.Header().samplesPerSec;
  }
  const auto refusals = CheckFilterSettings(settings, rate);
  for (const std::string& message : refusals)
    ui.Error(message);
  if (!refusals.empty()) return kExitUsage;
  if (!o.run.destination.empty() && SamePath(o.run.destination, o.run.source)) {
    ui.Error(text::kOutputEqualsInput);
    return kExitUsage;
  }
  if (!o.previewAt.empty()) return Preview(context, o, settings, ui);

  const auto range = ReadRange(o.run, ui);
  if (!range) return kExitUsage;
  ProcessingRun frame(ui, context.tools);
  const auto plan = frame.Prepare(o.run.source, o.run.destination, *range, RunOptions{});
  if (!plan) return ui.ErrorShown() ? kExitFailure : kExitCancelled;

  WaveFile source(&ui), destination(&ui);
  if (!source.Open(plan->source, kOpenRead)) return kExitFailure;
  const WaveHeader format = source.Header();
  const bool whole = plan->range.WholeFile();
  if (!OpenDestination(destination, *plan, format)) return kExitFailure;
  ToolRunEnd end;
  std::int64_t done = 0;
  RunTimer timer;
  {
    BreakScope breakScope;
    TerminalProgress bar(FilterCaption(settings.kind));
    RunProgress progress(bar, whole);
    timer.Start();
    if (whole) {
      end.status = RunFilter(settings, source, destination, progress, ui, TemporaryFolder::Standard(), &done);
    } else {
      end.status = RunFilterBlock(settings, source, destination, plan->range.start, plan->range.end, progress,
                                  ui, TemporaryFolder::Standard(), &done);
      destination.FlushHeader();
      destination.Close();
    }
    bar.Finish();
  }
  end.SetFigures(done, format.samplesPerSec, timer);
  end.summary = fmt::format(
      "{}: {} written to {}.", FilterCaption(settings.kind),
      whole ? "the whole file" : fmt::format("samples {} to {}", plan->range.start, plan->range.end),
      plan->destination);
  const FilterDescriptor descriptor(FilterToolCode(settings.kind), FilterRecord::Of(settings));
  return FinishToolRun(context, frame, *plan, descriptor, end);
}

std::string Limits(FilterKind kind) {
  std::string text = "Limits: frequencies from ";
  text += kind == FilterKind::BandStop ? "40" : "20";
  text += " Hz up to, not including, L = fs*";
  text += kind == FilterKind::Notch ? "4500" : "5000";
  text +=
      "/11025 for fs up to 11025 Hz, fs*10000/22050 up to 22050 Hz,\n"
      "fs*20000/44100 above (20000 Hz at 44100 Hz, 21768 Hz at 48000 Hz).\n";
  if (kind == FilterKind::BandPass || kind == FilterKind::BandStop) {
    text += "The lower cutoff must lie below the higher one.\n";
  }
  if (kind == FilterKind::Notch) text += "The band must be at most half the notch frequency.\n";
  return text;
}

void AddKind(CLI::App* filter, ShellContext& context, FilterKind kind, const char* description,
             const char* example) {
  auto o = std::make_shared<FilterOptions>();
  o->kind = kind;
  const FilterSettings defaults = DefaultFilterSettings(kind);
  o->frequency = defaults.frequency;
  o->higherFrequency = defaults.higherFrequency;
  CLI::App* command = filter->add_subcommand(FilterWord(kind), description);
  AddToolRunOptions(command, o->run, true);
  switch (kind) {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
      command->add_option("--cutoff", o->frequency, "Cutoff frequency in Hz (-3 dB)")->capture_default_str();
      break;
    case FilterKind::BandPass:
    case FilterKind::BandStop:
      command->add_option("--lower", o->frequency, "Lower cutoff frequency in Hz")->capture_default_str();
      command->add_option("--higher", o->higherFrequency, "Higher cutoff frequency in Hz")
          ->capture_default_str();
      break;
    case FilterKind::Notch:
      command->add_option("--frequency", o->frequency, "Notch frequency in Hz")->capture_default_str();
      command
          ->add_option("--band", o->band,
                       "3-dB rejection band in Hz: 1, 2, 5, 10, 20, 50, 100, 200, 500 or 1000")
          ->check(CLI::IsMember({1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}))
          ->capture_default_str();
      break;
  }
  if (kind != FilterKind::Notch) {
    command
        ->add_option(
            "--slope", o->slope,
            "Stopband attenuation in dB/oct: 20, 40 or 80 (order 4, 8 or 14; with --linear-phase 2, 4 or "
            "8 run twice)")
        ->check(CLI::IsMember({20, 40, 80}))
        ->capture_default_str();
  }
  command->add_flag(
      "--linear-phase", o->linearPhase,
      "Zero phase: filter forward, then backward over the result (the squared magnitude; a marked "
      "range gets 100 samples of warm-up on both sides)");
  command->add_option(
      "--preview", o->previewAt,
      "Only write the filtered stretch around this position (samples or a time) into DESTINATION, "
      "for listening; nothing is registered");
  command->add_option("--local-time", o->localTime, "Length of the --preview stretch in seconds")
      ->capture_default_str();
  command->add_flag("--json", context.json, "Print the figures as JSON");
  command->footer(
      Limits(kind) +
      "A range is filtered with 100 samples of warm-up before it. Ctrl-C stops the run; what was filtered "
      "so far stays\n(exit status 3); a zero-phase run still finishes the backward pass over it.\n"
      "Example: " +
      std::string(example));
  command->callback([&context, o] { context.exitCode = RunFilterCommand(context, *o); });
}

}  // namespace

void AddFilterCommand(CLI::App& app, ShellContext& context) {
  CLI::App* filter = app.add_subcommand("filter",
                                        "Lowpass, highpass, bandpass, bandstop or notch filter into a new "
                                        "soundfile");
  filter->require_subcommand(1);
  AddKind(filter, context, FilterKind::LowPass,
          "Simulates a lowpass filter with adjustable design parameters",
          "velt filter lowpass take.wav --cutoff 4000 --slope 40");
  AddKind(filter, context, FilterKind::HighPass,
          "Simulates a highpass filter with adjustable design parameters",
          "velt filter highpass take.wav --cutoff 40 --linear-phase");
  AddKind(filter, context, FilterKind::BandPass,
          "Simulates a bandpass filter with adjustable design parameters",
          "velt filter bandpass take.wav voice.wav --lower 300 --higher 3400");
  AddKind(filter, context, FilterKind::BandStop,
          "Simulates a bandstop filter with adjustable design parameters",
          "velt filter bandstop take.wav --lower 500 --higher 2000 --range 1:00..1:30");
  AddKind(filter, context, FilterKind::Notch, "Simulates a notch filter with adjustable design parameters",
          "velt filter notch take.wav --frequency 50 --band 2");
}

}  // namespace velt::shell
