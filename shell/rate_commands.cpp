// velt resample, velt adjust-rate and velt trim-length: the soundfile's time base.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <memory>
#include <string>

#include "core/format_time.h"
#include "core/wave_file.h"
#include "run/run_progress.h"
#include "run/run_texts.h"
#include "shell/toolbox_commands.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"
#include "toolbox/rate_converter.h"
#include "toolbox/rate_operations.h"
#include "toolbox/toolbox_texts.h"

namespace velt::shell {

namespace {

constexpr const char* kRateHelp =
    "Rates offered: 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000 Hz; any other from 1 to 99999 "
    "Hz.\n";

struct RateOptions {
  ToolRunOptions run;
  int rate = 44100;
  std::string quality = "very-good";
  std::string time;
  std::int64_t bytes = 0;
  double percent = 0;
};

// The run shared by Resample and Trim length; newDataBytes < 0 for Resample.
int RunRateChange(ShellContext& context, const RateOptions& o, bool trim) {
  ApplyAnswers(context, o.run);
  ToolUserInterface ui(context.ui);
  const int quality = QualityOf(o.quality);
  WaveHeader format;
  std::int64_t dataOffset = 44;
  {
    WaveFile probe(&ui);
    if (!probe.Open(o.run.source, kOpenRead)) return kExitFailure;
    probe.GetHeader(format);
    dataOffset = probe.DataOffset();
  }
  std::optional<TrimLength> length;
  if (trim) {
    const int measures = (!o.time.empty()) + (o.bytes != 0) + (o.percent != 0);
    if (measures != 1) {
      ui.Error("Give the new length once: --time, --bytes or --percent.");
      return kExitUsage;
    }
    if (!o.time.empty()) {
      std::string error;
      const auto frames = ParsePosition(o.time, format.samplesPerSec, &error);
      if (!frames) {
        ui.Error(fmt::format("--time {}: {}.", o.time, error));
        return kExitUsage;
      }
      length = TrimLength::FromSeconds(static_cast<double>(*frames) / format.samplesPerSec,
                                       format.samplesPerSec, format.blockAlign);
    } else if (o.bytes != 0) {
      length = TrimLength::FromFileBytes(o.bytes, dataOffset, format.blockAlign);
    } else {
      length = TrimLength::FromPercent(o.percent, format.dataSize, format.blockAlign);
    }
    if (!length || format.dataSize <= 0) {
      ui.Error(fmt::format(
          "The new length must be at least one sample: 1 to 999999999 bytes of file, 0.01 to 400 % "
          "of the current length, or a time."));
      return kExitUsage;
    }
  }

  ProcessingRun frame(ui, context.tools);
  const auto plan = frame.Prepare(o.run.source, o.run.destination, RunRange::All(), RunOptions{});
  if (!plan) return ui.ErrorShown() ? kExitFailure : kExitCancelled;
  WaveFile source(&ui), destination(&ui);
  if (!source.Open(plan->source, kOpenRead) || !destination.Open(plan->destination, kOpenCreateReadWrite)) {
    return kExitFailure;
  }
  const std::int64_t sourceFrames = source.GetLength();
  ToolRunEnd end;
  int destinationRate = o.rate;
  RunTimer timer;
  {
    BreakScope breakScope;
    TerminalProgress bar(trim ? "Trim length" : "Resample");
    RunProgress progress(bar, true);
    timer.Start();
    end.status =
        trim ? TrimSoundfile(source, destination, length->dataBytes, quality, progress, ui, &destinationRate)
             : Resample(source, destination, o.rate, quality, progress, ui);
    bar.Finish();
  }
  const std::int64_t written = destination.GetLength();
  destination.Close();
  end.SetFigures(sourceFrames, format.samplesPerSec, timer);
  // The ratio box of these commands: elapsed seconds × source rate / source frames.
  const double ratio =
      sourceFrames > 0 ? timer.Seconds() * format.samplesPerSec / static_cast<double>(sourceFrames) : 0;
  end.report = fmt::sprintf(text::kRatioReport, ratio);
  if (end.status == RunStatus::BrokenOff) end.report = std::string(text::kInterrupted) + " " + end.report;
  end.summary = trim ? fmt::format("{} samples at {} Hz ({}) written to {}.", written, format.samplesPerSec,
                                   FormatTime(written, format.samplesPerSec), plan->destination)
                     : fmt::format("{} samples at {} Hz written to {}.", written, o.rate, plan->destination);
  end.extraJson = fmt::format("\"frames\":{},\"destinationRate\":{}", written, destinationRate);
  ResampleParameters record;
  record.destinationFrequency = destinationRate;
  record.quality = quality;
  record.sourceFrequency = format.samplesPerSec;
  record.mode = static_cast<std::int32_t>(trim ? ResampleMode::TrimLength : ResampleMode::Resample);
  return FinishToolRun(context, frame, *plan, ResampleDescriptor(record), end);
}

int RunAdjustRate(ShellContext& context, const std::string& path, int rate) {
  ToolUserInterface ui(context.ui);
  int before = 0;
  {
    WaveFile probe(&ui);
    if (!probe.Open(path, kOpenRead)) return kExitFailure;
    before = probe.Header().samplesPerSec;
  }
  if (!AdjustSampleRate(path, rate, ui)) return kExitFailure;
  if (context.json) {
    fmt::print("{}\n", JsonObject().Add("file", path).Add("before", before).Add("after", rate).str());
  } else {
    fmt::print("{}: {} Hz -> {} Hz (the samples are unchanged).\n", path, before, rate);
  }
  return kExitOk;
}

void AddQuality(CLI::App* command, std::string& quality) {
  command->add_option("--quality", quality, "very-good (a lowpass of order 8) or good (order 4)")
      ->check(CLI::IsMember({"very-good", "good"}))
      ->capture_default_str();
}

}  // namespace

void AddRateCommands(CLI::App& app, ShellContext& context) {
  {
    auto o = std::make_shared<RateOptions>();
    CLI::App* command = app.add_subcommand("resample", "Allows one to change sample rate of a soundfile");
    AddToolRunOptions(command, o->run, false);
    command->add_option("--rate", o->rate, "The new sampling rate in Hz")
        ->check(CLI::Range(kLowestRate, kHighestRate))
        ->capture_default_str();
    AddQuality(command, o->quality);
    command->add_flag("--json", context.json, "Print the figures as JSON");
    command->footer(std::string(kRateHelp) +
                    "The result plays at the same speed and pitch at the new rate; a file of n samples gets\n"
                    "truncate(n * new rate / old rate) samples. Within 5 % of the old rate no lowpass runs.\n"
                    "Example: velt resample take.wav take48.wav --rate 48000");
    command->callback([&context, o] { context.exitCode = RunRateChange(context, *o, false); });
  }
  {
    auto file = std::make_shared<std::string>();
    auto rate = std::make_shared<int>(44100);
    CLI::App* command =
        app.add_subcommand("adjust-rate", "Allows one to change playing speed of a soundfile");
    command->add_option("file", *file, "The soundfile whose header gets the new rate, in place")->required();
    command->add_option("--rate", *rate, "The new sampling rate in Hz")
        ->check(CLI::Range(kLowestRate, kHighestRate))
        ->capture_default_str();
    command->add_flag("--json", context.json, "Print the old and new rate as JSON");
    command->footer(
        std::string(kRateHelp) +
        "Only the header changes: the file plays faster or slower, not one sample is touched, and\n"
        "nothing is registered. Example: velt adjust-rate take.wav --rate 22050");
    command->callback([&context, file, rate] { context.exitCode = RunAdjustRate(context, *file, *rate); });
  }
  {
    auto o = std::make_shared<RateOptions>();
    CLI::App* command = app.add_subcommand(
        "trim-length", "Allows one to change the length of a soundfile without modifying its playing speed");
    AddToolRunOptions(command, o->run, false);
    command->add_option("--time", o->time, "The new length as a time (1:02.5, 90s) or in samples");
    command->add_option("--bytes", o->bytes,
                        "The new size of the file in bytes, header included (1 to 999999999)");
    command->add_option("--percent", o->percent,
                        "The new length in percent of the current one (0.01 to 400)");
    AddQuality(command, o->quality);
    command->add_flag("--json", context.json, "Print the figures as JSON");
    command->footer(
        "The data is resampled to the new length and the file keeps its sampling rate, so the sound becomes\n"
        "longer and lower, or shorter and higher. Give exactly one of --time, --bytes, --percent.\n"
        "Example: velt trim-length take.wav --percent 102.5");
    command->callback([&context, o] { context.exitCode = RunRateChange(context, *o, true); });
  }
}

}  // namespace velt::shell
