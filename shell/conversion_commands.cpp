// velt mono, stereo and cd-format (new soundfiles in the soundtree), raw2wav and wav2raw (the header).
#include <fmt/format.h>

#include <memory>
#include <string>

#include "core/buffered_file.h"
#include "core/wave_file.h"
#include "run/run_progress.h"
#include "shell/toolbox_commands.h"
#include "soundtree/objections.h"
#include "soundtree/registry.h"
#include "terminal/json.h"
#include "terminal/terminal_progress.h"
#include "toolbox/format_conversions.h"
#include "toolbox/raw_conversion.h"
#include "toolbox/toolbox_texts.h"

namespace velt::shell {

namespace {

enum class Layout { Mono, Stereo, Cd };

struct LayoutOptions {
  ToolRunOptions run;
  int balance = 50;
  bool invertLeft = false;
  bool invertRight = false;
  std::string inversion = "none";
  std::string quality = "very-good";
};

PhaseInversion InversionOf(const std::string& word) {
  if (word == "left") return PhaseInversion::Left;
  if (word == "right") return PhaseInversion::Right;
  return PhaseInversion::None;
}

int RunLayout(ShellContext& context, const LayoutOptions& o, Layout layout) {
  ApplyAnswers(context, o.run);
  ToolUserInterface ui(context.ui);
  {
    WaveFile probe(&ui);
    if (!probe.Open(o.run.source, kOpenRead)) return kExitFailure;
    const WaveHeader& h = probe.Header();
    if (layout == Layout::Stereo && h.channels == 2) {
      ui.Error(text::kAlreadyStereo);
      return kExitFailure;
    }
    if (layout == Layout::Mono && h.channels == 1) {
      ui.Error(text::kAlreadyMono);
      return kExitFailure;
    }
    if (layout == Layout::Cd && IsCdFormat(h)) {
      ui.Error(text::kAlreadyCd);
      return kExitFailure;
    }
  }
  ProcessingRun frame(ui, context.tools);
  const auto plan = frame.Prepare(o.run.source, o.run.destination, RunRange::All(), RunOptions{});
  if (!plan) return ui.ErrorShown() ? kExitFailure : kExitCancelled;
  WaveFile source(&ui), destination(&ui);
  if (!source.Open(plan->source, kOpenRead) || !destination.Open(plan->destination, kOpenCreateReadWrite)) {
    return kExitFailure;
  }
  const WaveHeader format = source.Header();
  const PhaseInversion inversion = InversionOf(o.inversion);
  const int quality = QualityOf(o.quality);
  ToolRunEnd end;
  RunTimer timer;
  const char* caption = layout == Layout::Mono ? "Mono" : layout == Layout::Stereo ? "Stereo" : "CD Format";
  {
    BreakScope breakScope;
    TerminalProgress bar(caption);
    RunProgress progress(bar, true);
    timer.Start();
    switch (layout) {
      case Layout::Mono:
        end.status =
            MakeMono(source, destination, o.balance, o.invertLeft, o.invertRight, -1, -1, progress, ui);
        break;
      case Layout::Stereo:
        end.status = MakeStereo(source, destination, inversion, -1, -1, progress, ui);
        break;
      case Layout::Cd:
        end.status = MakeCdFormat(source, destination, quality, inversion, -1, -1, progress, ui);
        break;
    }
    bar.Finish();
  }
  WaveHeader result;
  destination.GetHeader(result);
  const std::int64_t written = destination.GetLength();
  destination.Close();
  end.SetFigures(source.GetLength(), format.samplesPerSec, timer);
  end.summary = fmt::format("{} samples, {}, {} Hz, {} bits written to {}.", written,
                            result.channels == 2 ? "stereo" : "mono", result.samplesPerSec,
                            result.bitsPerSample, plan->destination);
  switch (layout) {
    case Layout::Mono:
      return FinishToolRun(context, frame, *plan,
                           MonoDescriptor(MonoRecord{o.balance, o.invertLeft ? 1 : 0, o.invertRight ? 1 : 0}),
                           end);
    case Layout::Stereo:
      return FinishToolRun(context, frame, *plan,
                           StereoDescriptor(StereoRecord{static_cast<std::int32_t>(inversion)}), end);
    case Layout::Cd:
      break;
  }
  return FinishToolRun(context, frame, *plan,
                       CdFormatDescriptor(CdFormatRecord{static_cast<std::int32_t>(inversion), quality}),
                       end);
}

struct RawOptions {
  std::string input;
  std::string output;
  int rate = 44100;
  int channels = 2;
  int bits = 16;
  bool fast = false;
  bool yes = false;
};

// Converts with a progress bar (convert(Progress&) -> RunStatus), then says what was written.
template <typename Convert>
int RunRawConversion(ShellContext& context, const RawOptions& o, const std::string& output,
                     const char* caption, Convert convert) {
  RunStatus status;
  {
    BreakScope breakScope;
    TerminalProgress bar(caption);
    RunProgress progress(bar, true);
    status = convert(progress);
    bar.Finish();
  }
  if (status != RunStatus::Done && status != RunStatus::BrokenOff) return kExitFailure;
  if (context.json) {
    fmt::print("{}\n", JsonObject()
                           .Add("input", o.input)
                           .Add("output", output)
                           .Add("fast", o.fast)
                           .Add("interrupted", status == RunStatus::BrokenOff)
                           .str());
  } else {
    fmt::print("{} converted into {}{}.\n", o.input, output, o.fast ? " (in place)" : "");
  }
  return status == RunStatus::BrokenOff ? kExitInterrupted : kExitOk;
}

int RunRawToWav(ShellContext& context, const RawOptions& o) {
  ToolUserInterface ui(context.ui);
  const RawFormat format{o.rate, o.channels == 2, o.bits == 16};
  std::int64_t bytes = 0;
  {
    BufferedFile probe(&ui);
    if (!probe.Open(o.input, kOpenRead)) return kExitFailure;
    bytes = probe.GetLength64();
  }
  if (!CheckRawInput(o.input, bytes, format, ui)) return kExitUsage;
  const std::string output = o.output.empty() ? RawToWavName(o.input) : o.output;
  if (SamePath(output, o.input)) {
    ui.Error(ObjectionMessage(objection::kSameName, true));
    return kExitUsage;
  }
  if (CheckOutputName(output, &ui) != 0) return kExitFailure;
  return RunRawConversion(context, o, output, "RAW to WAV", [&](Progress& progress) {
    return RawToWav(o.input, output, format, o.fast, progress, ui);
  });
}

int RunWavToRaw(ShellContext& context, const RawOptions& o) {
  if (o.yes) context.ui.SetAssumeYes(true);
  ToolUserInterface ui(context.ui);
  const std::string output = o.output.empty() ? WavToRawName(o.input) : o.output;
  if (!CheckRawOutput(output, ui)) return kExitUsage;
  if (SamePath(output, o.input)) {
    ui.Error(ObjectionMessage(objection::kSameName, true));
    return kExitUsage;
  }
  {
    WaveFile probe(&ui);
    if (!probe.Open(o.input, kOpenRead)) return kExitFailure;
  }
  if (o.fast && IsRegistered(o.input) && !AskYes(ui, "raw.fast-registered", text::kFastRegistered)) {
    return kExitCancelled;
  }
  return RunRawConversion(context, o, output, "WAV to RAW", [&](Progress& progress) {
    return WavToRaw(o.input, output, o.fast, progress, ui);
  });
}

void AddInversion(CLI::App* command, std::string& inversion) {
  command->add_option("--invert", inversion, "Phase inversion of one side: none, left or right")
      ->check(CLI::IsMember({"none", "left", "right"}))
      ->capture_default_str();
}

}  // namespace

void AddConversionCommands(CLI::App& app, ShellContext& context) {
  {
    auto o = std::make_shared<LayoutOptions>();
    CLI::App* command = app.add_subcommand("mono", "Converts a stereo soundfile to a mono one");
    AddToolRunOptions(command, o->run, false);
    command
        ->add_option("--balance", o->balance, "Percent of the right channel in the mix, 0 (left only) to 100")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    command->add_flag("--invert-left", o->invertLeft, "Invert the left channel before mixing");
    command->add_flag("--invert-right", o->invertRight, "Invert the right channel before mixing");
    command->add_flag("--json", context.json, "Print the figures as JSON");
    command->footer(
        "Each sample is (100 - balance)% of the left plus balance% of the right, limited to 16 bits.\n"
        "Example: velt mono take.wav --balance 30");
    command->callback([&context, o] { context.exitCode = RunLayout(context, *o, Layout::Mono); });
  }
  {
    auto o = std::make_shared<LayoutOptions>();
    CLI::App* command = app.add_subcommand("stereo", "Converts a mono soundfile to a (pseudo)stereo one");
    AddToolRunOptions(command, o->run, false);
    AddInversion(command, o->inversion);
    command->add_flag("--json", context.json, "Print the figures as JSON");
    command->footer(
        "Both sides carry the mono signal; --invert turns one side's phase over (-32768 becomes 32767).\n"
        "Example: velt stereo speech.wav --invert right");
    command->callback([&context, o] { context.exitCode = RunLayout(context, *o, Layout::Stereo); });
  }
  {
    auto o = std::make_shared<LayoutOptions>();
    CLI::App* command = app.add_subcommand("cd-format", "Converts any soundfile to a CD format");
    AddToolRunOptions(command, o->run, false);
    AddInversion(command, o->inversion);
    command->add_option("--quality", o->quality, "Resampling: very-good (order 8 lowpass) or good (order 4)")
        ->check(CLI::IsMember({"very-good", "good"}))
        ->capture_default_str();
    command->add_flag("--json", context.json, "Print the figures as JSON");
    command->footer(
        "The result is 44100 Hz stereo, resampled to 16 bits when the rate differs (a mono source is made\n"
        "stereo, --invert turning one side over). A 44100 Hz stereo source already is in CD format.\n"
        "Example: velt cd-format tape22k.wav --quality good");
    command->callback([&context, o] { context.exitCode = RunLayout(context, *o, Layout::Cd); });
  }
  {
    auto o = std::make_shared<RawOptions>();
    CLI::App* command = app.add_subcommand("raw2wav", "Converts the RAW PCM audio file into a WAVE file");
    command->add_option("input", o->input, "Headerless PCM samples (not a .wav file)")->required();
    command->add_option("output", o->output, "The soundfile; default: the input's name with .WAV");
    command
        ->add_option("--rate", o->rate,
                     "Sampling frequency in Hz (11025, 22050, 44100 or any positive number)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command->add_option("--channels", o->channels, "1 (mono) or 2 (stereo)")
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str();
    command->add_option("--bits", o->bits, "8 (unsigned) or 16 (signed little-endian)")
        ->check(CLI::IsMember({8, 16}))
        ->capture_default_str();
    command->add_flag(
        "--fast", o->fast,
        "Convert in place: the first 44 bytes of the RAW file become the header (their audio is lost) "
        "and the file is renamed");
    command->add_flag("--json", context.json, "Print what was done as JSON");
    command->footer(
        "An input of an odd number of bytes can only be 8-bit mono; one whose size is not a multiple of 4\n"
        "cannot be 16-bit stereo. Example: velt raw2wav side_a.raw --rate 22050 --channels 1");
    command->callback([&context, o] { context.exitCode = RunRawToWav(context, *o); });
  }
  {
    auto o = std::make_shared<RawOptions>();
    CLI::App* command = app.add_subcommand("wav2raw", "Converts the WAVE file into a RAW PCM file");
    command->add_option("input", o->input, "The soundfile")->required();
    command->add_option("output", o->output, "The RAW file (not .wav); default: the input's name with .RAW");
    command->add_flag(
        "--fast", o->fast,
        "Convert in place: the header is overwritten with zeros and the file renamed (a registered "
        "file then leaves its soundtree; a file with more than a plain header is copied instead)");
    command->add_flag("-y,--yes", o->yes, "Answer Yes to the question about a registered file");
    command->add_flag("--json", context.json, "Print what was done as JSON");
    command->footer(
        "Only the sample data is kept, as it is stored (8-bit unsigned, 16-bit signed little-endian).\n"
        "Example: velt wav2raw take.wav");
    command->callback([&context, o] { context.exitCode = RunWavToRaw(context, *o); });
  }
}

}  // namespace velt::shell
