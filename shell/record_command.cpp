/*
 * Registers velt record and runs it. RunRecord checks the options and settles whether an existing
 * file is overwritten or modified. It takes the wave format from that file or from the options,
 * tests the capture device, and only then opens the file and hands it to Record. Record is given a
 * KeyboardControl, which turns keys into RecordKey commands, and a RecorderLine, which draws
 * counters and meters on stderr. Afterwards it reports the length and maps the outcome to an exit
 * status; with --play it plays the new take through PlayWrittenFile.
 */
#include "shell/record_command.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "audio/alsa_device.h"
#include "audio/audio_texts.h"
#include "audio/play_range.h"
#include "audio/recorder.h"
#include "core/format_time.h"
#include "core/wave_file.h"
#include "shell/audio_device_choice.h"
#include "shell/play_command.h"
#include "shell/settings_startup.h"
#include "shell/terminal_keys.h"
#include "terminal/console.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

// Filled by the CLI parse. An empty rate and zero channels or bits mean "not given" and select
// defaults or the modified file's format; seconds stays -1 when --seconds is absent.
struct RecordOptions {
  std::string file;
  std::string rate;
  int channels = 0;
  int bits = 0;
  bool modify = false;
  bool overwrite = false;
  std::string at;
  // RunRecord reads any negative value as "no time limit".
  double seconds = -1;
  std::string device;
  std::string playDevice;
  bool play = false;
};

// p pauses and resumes; Space, Esc, Enter and q stop; so does Ctrl-C. l plays back from the play
// counter or stops the playback; Left and Right move the play counter a second, Home and End to the
// start and the end (',' '.' '<' '>' where the terminal has no such keys).
class KeyboardControl final : public RecordControl {
 public:
  // Holds a reference, so the TerminalKeys must outlive the control, as they do in RunRecord.
  explicit KeyboardControl(TerminalKeys& keys) : keys_(keys) {}
  RecordKey Poll() override {
    // Ctrl-C is checked before any key and is remembered, so RunRecord can tell it from a Space or
    // Esc stop and return kExitInterrupted.
    if (BreakScope::Requested()) {
      interrupted_ = true;
      return RecordKey::Stop;
    }
    switch (keys_.Next()) {
      case 'p':
      case 'P':
        return RecordKey::Pause;
      case ' ':
      case '\n':
      case '\r':
      case 'q':
      case TerminalKeys::kEscape:
        return RecordKey::Stop;
      case 'l':
      case 'L':
        return RecordKey::Play;
      case TerminalKeys::kLeft:
      case ',':
        return RecordKey::Rewind;
      case TerminalKeys::kRight:
      case '.':
        return RecordKey::Forward;
      case TerminalKeys::kHome:
      case '<':
        return RecordKey::ToStart;
      case TerminalKeys::kEnd:
      case '>':
        return RecordKey::ToEnd;
      default:
        return RecordKey::None;
    }
  }
  // True only after a Ctrl-C stop; keys that stop the recording leave it false.
  bool Interrupted() const { return interrupted_; }

 private:
  TerminalKeys& keys_;
  bool interrupted_ = false;
};

// A meter is always 11 characters for a step from 0 to 11: step 4 gives "####" followed by seven
// dots.
std::string Meter(int step) {
  return std::string(static_cast<std::size_t>(step), '#') +
         std::string(static_cast<std::size_t>(11 - step), '.');
}

// The counters and meters on one line of stderr; overruns as warnings.
class RecorderLine final : public RecordObserver {
 public:
  // With draw false (no terminal, or quiet) the last display is still kept, but nothing is
  // printed.
  RecorderLine(UserInterface& ui, bool draw, int blockAlign, int rate)
      : ui_(ui), draw_(draw), blockAlign_(blockAlign), rate_(rate) {}
  void Show(const RecordDisplay& d) override {
    // Stored before the draw check so that Last() holds the final state even when nothing is
    // drawn.
    last_ = d;
    if (!draw_) return;
    std::string line = fmt::format("Recorded: {}  Counter: {}", RecordedText(d.length, blockAlign_, rate_),
                                   CounterText(d.position, d.length, rate_));
    // States before the meters, so that a narrow terminal cuts a meter rather than them.
    if (d.paused) line += "  paused";
    if (d.playPosition >= 0)
      line += fmt::format("  {} {}", d.playing ? "Playing" : "Play at",
                          CounterText(d.playPosition, d.length, rate_));
    line += fmt::format("  L {}", Meter(d.meters[0]));
    if (d.channels == 2) line += fmt::format(" R {}", Meter(d.meters[1]));
    // One column less than the terminal so the cursor does not wrap: 80 columns allow 79
    // characters. Never fewer than 20.
    const auto columns = static_cast<std::size_t>(std::max(20, TerminalColumns() - 1));
    if (line.size() > columns) line.resize(columns);
    // \r returns to the line's start and \033[K erases what is left of a longer previous line.
    Print(stderr, "\r{}\033[K", line);
    std::fflush(stderr);
    // Lets Clear do nothing when no line is on screen, so messages are not preceded by a needless
    // erase.
    drawn_ = true;
  }
  // Erases the counters line so that a message starts at the first column instead of after the
  // meters.
  void BeforeMessage() override { Clear(); }
  // The warning gives the time of the lost input, formatted at the file's rate, after the line is
  // erased.
  void Overrun(std::int64_t position) override {
    Clear();
    ui_.Warning(
        fmt::format("Input lost at {}: the sound card was not read in time.", FormatTime(position, rate_)));
  }
  void Clear() {
    if (!drawn_) return;
    Print(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
  const RecordDisplay& Last() const { return last_; }

 private:
  UserInterface& ui_;
  bool draw_;
  int blockAlign_;
  int rate_;
  bool drawn_ = false;
  RecordDisplay last_;
};

// Any stat failure, not only a missing path, counts as "does not exist".
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The sampling rate typed: an integer of at least 1.
std::optional<int> ParseRate(const std::string& text) {
  // At most nine digits keeps atoi within int range (999999999 at most). The digit check refuses
  // signs, spaces and "44.1k"; "0" passes here but fails the check below.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int rate = std::atoi(text.c_str());
  return rate >= 1 ? std::optional<int>(rate) : std::nullopt;
}

int RunRecord(ShellContext& context, const RecordOptions& options) {
  TerminalUserInterface& ui = context.ui;
  const Settings settings = LoadSettings(ui);
  TerminalKeys keys;
  // Without terminal keys only --seconds can end the recording, so its absence is a usage error
  // before anything is opened.
  if (!keys.Active() && options.seconds < 0) {
    ui.Error("velt record: without a terminal nothing could stop the recording: give --seconds");
    return kExitUsage;
  }
  std::optional<int> rate;
  if (!options.rate.empty()) {
    rate = ParseRate(options.rate);
    if (!rate) {
      ui.Error(text::kInvalidRate);
      return kExitUsage;
    }
  }

  bool modify = options.modify;
  WaveFile file(&ui);
  // --modify skips this check: the file is then opened as a soundfile below, and an error there
  // fails the run.
  if (!modify && Exists(options.file)) {
    WaveFile probe;
    // Silent, because a failed open here just means "not a soundfile", which is answered below.
    probe.SetReportFileErrors(false);
    const bool soundfile = probe.Open(options.file, kOpenRead);
    probe.Close();
    if (!soundfile && !options.overwrite) {
      ui.Error(
          fmt::format("{} exists and is not a soundfile; give --overwrite to replace it.", options.file));
      return kExitFailure;
    }
    if (soundfile && !options.overwrite) {
      const int answer = ui.Ask(
          Question{"record.exists", text::kRecordFileExists, "", {"&Overwrite", "&Modify", "Cancel"}, 2});
      if (answer == 2) return kExitCancelled;
      modify = answer == 1;
    }
  }

  // The format first: the file's own when modifying it, else the one chosen.
  WaveHeader header = WaveHeader::Pcm(options.channels ? options.channels : 2, rate ? *rate : 44100,
                                      options.bits ? options.bits : 16);
  // Stays 0 for a new file. When modifying, it is the file's length, which bounds --at.
  std::int64_t length = 0;
  if (modify) {
    if (!file.Open(options.file, kOpenRead)) return kExitFailure;
    const WaveHeader& h = file.Header();
    // Only formats that IsSupported accepts and IsWide does not can be recorded into.
    if (!h.IsSupported() || h.IsWide()) {
      ui.Error(fmt::format("{}: only PCM soundfiles of 8 or 16 bits, mono or stereo, can be recorded into.",
                           options.file));
      return kExitFailure;
    }
    // Options that merely repeat the file's own format are accepted; any that differ make a usage
    // error.
    if ((rate && *rate != h.samplesPerSec) || (options.channels && options.channels != h.channels) ||
        (options.bits && options.bits != h.bitsPerSample)) {
      ui.Error(fmt::format("velt record: --modify keeps the file's own format ({} Hz, {} channel{}, {} bits)",
                           h.samplesPerSec, h.channels, h.channels == 1 ? "" : "s", h.bitsPerSample));
      return kExitUsage;
    }
    header = h;
    length = file.GetLength();
    // Closed after reading the format; it is reopened read-write only once the device has passed
    // its test.
    file.Close();
  }
  const int sampleRate = header.samplesPerSec;

  RecordRequest request;
  if (!options.at.empty()) {
    std::string error;
    const auto at = ParsePosition(options.at, sampleRate, &error);
    if (!at) {
      ui.Error("velt record: --at: " + error);
      return kExitUsage;
    }
    // An --at past the end starts at the end: 10 s into a 5 s file records from 5 s on, so the
    // file grows without a gap.
    request.at = std::min(*at, length);
  }
  // Rounded to whole frames: 2.5 s at 44100 Hz gives 110250.
  if (options.seconds >= 0) request.maxFrames = std::llround(options.seconds * sampleRate);

  const std::optional<std::string> device =
      ChooseDevice(options.device, settings.recordDevice, StreamDirection::Capture, ui);
  // ChooseDevice's nullopt just fails the run; this function adds no message of its own.
  if (!device) return kExitFailure;
  request.deviceName = *device;
  AlsaDevice sound(*device, StreamDirection::Capture);
  // Playback inside the recorder needs keys; a missing play device is said when l is pressed.
  std::optional<AlsaDevice> playSound;
  // Playback during recording is driven by keys, so without a terminal no play device is looked
  // for.
  if (keys.Active()) {
    request.playDeviceName =
        !options.playDevice.empty()
            ? options.playDevice
            : AlsaDeviceName(settings.playDevice, ListAlsaDevices(StreamDirection::Playback));
    if (!request.playDeviceName.empty()) {
      // The optional keeps the device alive in this frame for as long as request.playDevice points
      // at it.
      playSound.emplace(request.playDeviceName, StreamDirection::Playback);
      request.playDevice = &*playSound;
    }
  }
  // A device that cannot record must not cost the user the file being overwritten.
  const AudioFormat format{header.channels, header.samplesPerSec, header.bitsPerSample};
  // The capture device is opened and closed with the chosen format before the file is touched. A
  // device that fails therefore leaves an existing file as it was, since the create at the next
  // step has not run yet.
  if (!sound.Open(format, DeviceBuffering{}) || !sound.Close()) {
    ui.Error(DeviceErrorText(*device, sound.ErrorText()));
    return kExitFailure;
  }
  // Modifying opens the existing data read-write. Otherwise the file is created and its header
  // set, which replaces any earlier contents.
  if (modify ? !file.Open(options.file, kOpenReadWrite)
             : !file.Open(options.file, kOpenCreateReadWrite) || !file.SetHeader(header)) {
    return kExitFailure;
  }

  if (!ui.Quiet()) {
    Print(stderr, "Free disk space: {}\n",
          FreeSpaceText(FreeDiskBytes(options.file), header.blockAlign, sampleRate));
    if (keys.Active()) {
      Print(stderr, "Recording {}: p pauses, Space or Esc stops.\n", options.file);
      Print(stderr,
            "Playing back meanwhile: l plays or stops, Left and Right move a second, Home and End go to "
            "the start and the end.\n");
    }
  }
  // Covers the whole recording, so Ctrl-C is caught and turned into a stop by
  // KeyboardControl::Poll.
  const BreakScope breakScope;
  KeyboardControl control(keys);
  // Meters are drawn only when stderr is a terminal and quiet mode is off.
  RecorderLine line(ui, StderrIsTerminal() && !ui.Quiet(), header.blockAlign, sampleRate);
  const RecordOutcome outcome = Record(sound, file, request, settings, ui, &control, &line);
  // The counters line is erased before the final report so that the two are not mixed.
  line.Clear();
  // Closed before the result is judged: a failed close makes the run fail even when the recording
  // itself succeeded.
  const bool closed = file.Close();
  // A full disk still reports what was recorded, then falls through to the failure exit below.
  if (outcome.status == RunStatus::Done || outcome.status == RunStatus::DiskFull) {
    ui.Information(fmt::format("Recorded: {}  Counter: {}",
                               RecordedText(outcome.length, header.blockAlign, sampleRate),
                               CounterText(outcome.position, outcome.length, sampleRate)));
  }
  // Checked in order: a failure first, then a Ctrl-C stop, which skips --play. Otherwise --play
  // plays the take from request.at to request.at plus the frames recorded minus 1. For example,
  // --at at 44100 with 220500 frames recorded plays frames 44100 to 264599.
  if (outcome.status != RunStatus::Done || !closed) return kExitFailure;
  if (control.Interrupted()) return kExitInterrupted;
  // Played back from where this take began, as the recorder's Play button does after Rewind.
  if (options.play && outcome.recorded > 0)
    return PlayWrittenFile(ui, options.file, request.at, request.at + outcome.recorded - 1, true,
                           options.playDevice);
  // Also reached with --play when the take recorded no frames.
  return kExitOk;
}

}  // namespace

// The options sit in a shared_ptr that the callback captures, because parsing fills them after
// this function returns.
void AddRecordCommand(CLI::App& app, ShellContext& context) {
  auto options = std::make_shared<RecordOptions>();
  CLI::App* record =
      app.add_subcommand("record", "Record from the sound card into a new soundfile or over part of one");
  record->add_option("file", options->file, "The soundfile to record into")->required();
  record->add_option("--rate", options->rate,
                     "Sampling rate of a new file: 11025, 22050, 44100 or another (default 44100)");
  record->add_option("--channels", options->channels, "1 mono or 2 stereo (default 2)")
      ->check(CLI::IsMember({1, 2}));
  record->add_option("--bits", options->bits, "8 or 16 (default 16)")->check(CLI::IsMember({8, 16}));
  auto* modify = record->add_flag("--modify", options->modify,
                                  "Record into the existing file, keeping its format, from --at on");
  auto* overwrite =
      record->add_flag("--overwrite", options->overwrite, "Replace an existing file with the recording");
  // CLI11 rejects a command line that gives both flags.
  modify->excludes(overwrite);
  // CLI11 rejects --at without --modify, because a new file is always recorded from its start.
  record
      ->add_option("--at", options->at,
                   "Where --modify starts recording (default 0); the file grows only past its end")
      ->needs(modify);
  // When --seconds is not given, the value stays -1, which RunRecord reads as "no limit".
  record
      ->add_option("--seconds", options->seconds, "Stop after this many seconds (needed without a terminal)")
      ->check(CLI::PositiveNumber);
  record->add_flag(
      "--play", options->play,
      "Play back what this take recorded once it ends, through the setup's play device (Space or "
      "Esc stops)");
  record->add_option("--device", options->device,
                     "ALSA capture device name (default: the settings' record device)");
  record->add_option("--play-device", options->playDevice,
                     "ALSA playback device for playing back, during the recording and with --play (default: "
                     "the settings' play device)");
  record->footer(
      "At a terminal the counters and the level meters (12 steps, 3 dB each) are shown on stderr; p pauses and\n"
      "resumes, Space, Esc or q stops, Ctrl-C stops too (exit status 3, the recording is kept).\n"
      "What is already recorded can be heard while the recording goes on: l plays back from the play counter\n"
      "(at first where this take began) or stops the playback; Left and Right (or ',' and '.') move the play\n"
      "counter a second, Home and End (or '<' and '>') to the start and the end of the file.\n"
      "A full disk stops the recording with \"Disk full.\" and leaves a valid soundfile of what was recorded. When\n"
      "the file exists, Velt asks whether to overwrite or modify it; --overwrite and --modify answer. The devices\n"
      "and the buffers per second come from the setup ('velt setup show') unless --device or --play-device is\n"
      "given. Examples:\n"
      "  velt record side-a.wav --rate 44100 --channels 2 --bits 16\n"
      "  velt record take.wav --modify --at 1:02.5 --seconds 10");
  // Context is captured by reference and must outlive the parse; the run's status is passed back
  // through context.exitCode.
  record->callback([&context, options] { context.exitCode = RunRecord(context, *options); });
}

}  // namespace velt::shell
