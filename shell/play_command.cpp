/*
 * Registers the play and devices commands. RunPlay checks the soundfiles and their formats, turns
 * the --range, --from or --local option into a PlayRequest, chooses the device, and passes the
 * request to PlayRange together with a KeyboardControl, which PlayRange polls for keys, and a
 * CursorLine, which it tells about the cursor, markers and mix switches. It then maps the way
 * playing ended to an exit code. PlayWrittenFile takes the same path for one file given by path
 * and sample range, without --mix or channel choice. The terminal keys and the BreakScope must be
 * set up before PlayRange runs, and the cursor line is cleared after it returns.
 */
#include "shell/play_command.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/audio_texts.h"
#include "audio/play_range.h"
#include "core/format_time.h"
#include "core/wave_file.h"
#include "shell/audio_device_choice.h"
#include "shell/settings_startup.h"
#include "shell/terminal_keys.h"
#include "terminal/console.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

// range, from and local are made mutually exclusive by the parser, and RunPlay checks them in that
// order.
struct PlayOptions {
  std::vector<std::string> files;
  bool mix = false;
  std::string range;
  std::string from;
  std::string local;
  bool loop = false;
  std::string channel;
  std::string device;
};

// Space stops and Esc cancels, Enter marks, Tab switches the mix; Ctrl-C cancels too.
class KeyboardControl final : public PlayControl {
 public:
  explicit KeyboardControl(TerminalKeys& keys) : keys_(keys) {}
  // A break request is checked before the keyboard, so Ctrl-C overrides any pending key; it is
  // remembered so the caller can tell Ctrl-C from Esc, which both yield Cancel.
  PlayKey Poll() override {
    if (BreakScope::Requested()) {
      interrupted_ = true;
      return PlayKey::Cancel;
    }
    switch (keys_.Next()) {
      case ' ':
        return PlayKey::Stop;
      case TerminalKeys::kEscape:
        return PlayKey::Cancel;
      case '\n':
      case '\r':
        return PlayKey::Marker;
      case '\t':
        return PlayKey::Switch;
      default:
        return PlayKey::None;
    }
  }
  bool Interrupted() const { return interrupted_; }

 private:
  TerminalKeys& keys_;
  bool interrupted_ = false;
};

// The cursor as time text on one line of stderr; markers on stdout, one a line.
class CursorLine final : public PlayObserver {
 public:
  // With draw false, Cursor prints nothing; names has two entries only for --mix, and then the
  // heard file is shown too.
  CursorLine(bool draw, std::int64_t last, int rate, std::vector<std::string> names)
      : draw_(draw), last_(last), rate_(rate), names_(std::move(names)) {}
  void Cursor(std::int64_t position) override {
    if (!draw_) return;
    // The leading \r returns to the start of the line and the trailing \033[K erases the rest of
    // it, so a shorter line leaves no leftover characters.
    std::string line = fmt::format("\r{} / {}", FormatTime(position, rate_), FormatTime(last_, rate_));
    if (names_.size() == 2)
      line += fmt::format("  [{}] {}", heard_ == 0 ? "A" : "B", names_[static_cast<std::size_t>(heard_)]);
    Print(stderr, "{}\033[K", line);
    std::fflush(stderr);
    drawn_ = true;
  }
  void MarkerPlaced(std::int64_t position) override {
    // The cursor line is erased first so that the marker, written to stdout, does not appear after
    // it on a shared terminal; the next Cursor call draws it again.
    Clear();
    Print("{}\t{}\n", position, FormatTime(position, rate_));
    std::fflush(stdout);
  }
  void Switched(int heard) override { heard_ = heard; }
  void Clear() {
    // When nothing has been drawn, no erase sequence is written, so Clear can be called whatever
    // happened.
    if (!drawn_) return;
    Print(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool draw_;
  std::int64_t last_;
  int rate_;
  std::vector<std::string> names_;
  int heard_ = 0;
  bool drawn_ = false;
};

// The text after the last slash: "dir/take.wav" gives "take.wav", and a path without a slash is
// returned whole.
std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunPlay(ShellContext& context, const PlayOptions& options) {
  UserInterface& ui = context.ui;
  const Settings settings = LoadSettings(ui);
  // This passes only for one file without --mix or two files with it. Two files without --mix, or
  // more than two, get the general message; --mix with one file gets the mix message.
  if (options.mix != (options.files.size() == 2) || options.files.empty() || options.files.size() > 2) {
    ui.Error(options.mix ? text::kIndicateMixFiles : "velt play: give one soundfile, or --mix and two");
    return kExitUsage;
  }
  WaveFile file(&ui), other(&ui);
  if (!file.Open(options.files[0], kOpenRead)) return kExitFailure;
  if (options.mix && !other.Open(options.files[1], kOpenRead)) return kExitFailure;
  const WaveHeader& header = file.Header();
  if (!header.IsSupported()) {
    ui.Error(UnsupportedFormatMessage(options.files[0], header));
    return kExitFailure;
  }
  if (options.mix && !header.SameFormat(other.Header())) {
    ui.Error(text::kNotCompatible);
    return kExitFailure;
  }
  const int rate = header.samplesPerSec;
  std::int64_t length = file.GetLength();
  // With --mix the shorter file sets the length, since both are played in step.
  if (options.mix) length = std::min(length, other.GetLength());

  PlayRequest request;
  request.first = 0;
  // By default the whole file plays; last is inclusive, hence length - 1.
  request.last = length - 1;
  std::string error;
  if (!options.range.empty()) {
    const auto range = ParseRange(options.range, rate, &error);
    if (!range) {
      ui.Error("velt play: --range: " + error);
      return kExitUsage;
    }
    request.first = range->start;
    // The range's exclusive end becomes the inclusive last sample.
    request.last = range->end - 1;
  } else if (!options.from.empty()) {
    const auto from = ParsePosition(options.from, rate, &error);
    if (!from) {
      ui.Error("velt play: --from: " + error);
      return kExitUsage;
    }
    // --from moves only the start; last stays at the end of the file.
    request.first = *from;
  } else if (!options.local.empty()) {
    const auto at = ParsePosition(options.local, rate, &error);
    if (!at) {
      ui.Error("velt play: --local: " + error);
      return kExitUsage;
    }
    // PlayLocalRange places a window of the setup's local play time around the position within the
    // file's length.
    const LocalRange local = PlayLocalRange(*at, length, rate, settings.localPlayTime);
    request.first = local.first;
    request.last = local.last;
  }
  request.cursor = request.first;
  if (!options.channel.empty()) {
    if (header.channels != 2) {
      ui.Error("velt play: --channel needs a stereo soundfile");
      return kExitUsage;
    }
    // "left" switches the right channel off; "right", the only other value the parser accepts,
    // switches the left one off.
    request.channels = options.channel == "left" ? ChannelSwitch::RightOff : ChannelSwitch::LeftOff;
  }
  // PlayRange gets a pointer to other, which lives until RunPlay returns.
  if (options.mix) request.mixWith = &other;

  const std::optional<std::string> device =
      ChooseDevice(options.device, settings.playDevice, StreamDirection::Playback, ui);
  if (!device) return kExitFailure;
  request.deviceName = *device;

  TerminalKeys keys;
  const BreakScope breakScope;
  KeyboardControl control(keys);
  // Without a terminal nothing could stop a loop: the range plays once.
  request.loop = options.loop && keys.Active();
  if (options.loop && !keys.Active())
    ui.Warning("Without a terminal the range plays once: --loop is left out.");
  std::vector<std::string> names;
  if (options.mix) names = {BaseName(options.files[0]), BaseName(options.files[1])};
  // The end time shown is clamped to the last sample of the file, since a parsed range may reach
  // past it.
  CursorLine cursor(StderrIsTerminal(), std::min(request.last, length - 1), rate, names);

  AlsaDevice sound(*device, StreamDirection::Playback);
  const PlayOutcome outcome = PlayRange(sound, file, request, settings, ui, &control, &cursor);
  cursor.Clear();
  switch (outcome.end) {
    case PlayEnd::Nothing:
      // PlayRange reports Nothing when the range holds fewer than two frames.
      ui.Information("Nothing to play: the range holds less than two frames.");
      return kExitOk;
    case PlayEnd::Failed:
      return kExitFailure;
    case PlayEnd::Cancelled:
      ui.Information(
          fmt::format("Stopped at {} (sample {}).", FormatTime(outcome.cursor, rate), outcome.cursor));
      // Esc and Ctrl-C both end as Cancelled; only Ctrl-C, recorded by the control, gives
      // kExitInterrupted.
      return control.Interrupted() ? kExitInterrupted : kExitOk;
    case PlayEnd::Finished:
    case PlayEnd::Stopped:
      return kExitOk;
  }
  return kExitOk;
}

// The indices printed are the positions in each list, which the footer ties to the device indices
// of the settings.
int RunDevices(ShellContext&) {
  for (StreamDirection direction : {StreamDirection::Playback, StreamDirection::Capture}) {
    const bool playback = direction == StreamDirection::Playback;
    Print("{}\n", playback ? "Playback devices:" : "Capture devices:");
    const std::vector<AlsaDeviceInfo> devices = ListAlsaDevices(direction);
    if (devices.empty()) Print("  {}\n", playback ? text::kNoPlayingDevice : text::kNoRecordingDevice);
    for (std::size_t i = 0; i < devices.size(); ++i) {
      Print("  {:>2}  {}{}{}\n", i, devices[i].name, devices[i].description.empty() ? "" : "  ",
            devices[i].description);
    }
  }
  return kExitOk;
}

}  // namespace

// A negative last plays to the end of the file, and any other last is clamped to the file's last
// sample; ownFile is passed on to PlayRange unchanged.
int PlayWrittenFile(TerminalUserInterface& ui, const std::string& path, std::int64_t first, std::int64_t last,
                    bool ownFile, const std::string& deviceName) {
  const Settings settings = LoadSettings(ui);
  WaveFile file(&ui);
  if (!file.Open(path, kOpenRead)) return kExitFailure;
  if (!file.Header().IsSupported()) {
    ui.Error(UnsupportedFormatMessage(path, file.Header()));
    return kExitFailure;
  }
  PlayRequest request;
  request.first = request.cursor = first;
  request.last = last < 0 ? file.GetLength() - 1 : std::min(last, file.GetLength() - 1);
  request.ownFile = ownFile;
  const std::optional<std::string> device =
      ChooseDevice(deviceName, settings.playDevice, StreamDirection::Playback, ui);
  if (!device) return kExitFailure;
  request.deviceName = *device;
  TerminalKeys keys;
  const BreakScope breakScope;
  KeyboardControl control(keys);
  // Quiet mode suppresses both the cursor line and the "Playing" line.
  CursorLine cursor(StderrIsTerminal() && !ui.Quiet(), request.last, file.Header().samplesPerSec, {});
  if (!ui.Quiet()) Print(stderr, "Playing {}{}\n", path, keys.Active() ? " (Space or Esc stops)" : "");
  AlsaDevice sound(*device, StreamDirection::Playback);
  const PlayOutcome outcome = PlayRange(sound, file, request, settings, ui, &control, &cursor);
  cursor.Clear();
  if (outcome.end == PlayEnd::Failed) return kExitFailure;
  // Every outcome except Failed, Nothing included, gives kExitInterrupted after Ctrl-C and kExitOk
  // otherwise.
  return control.Interrupted() ? kExitInterrupted : kExitOk;
}

void AddPlayCommands(CLI::App& app, ShellContext& context) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* play = app.add_subcommand("play", "Play a soundfile, or a part of it, through the sound card");
  play->add_option("files", options->files, "The soundfile (two with --mix)")->required();
  play->add_flag("--mix", options->mix,
                 "Play two soundfiles of one format in step; Tab switches which is heard");
  auto* range = play->add_option("--range", options->range, "Play START:END (END not included)");
  auto* from = play->add_option("--from", options->from, "Play from this position to the end");
  auto* local =
      play->add_option("--local", options->local,
                       "Play the local play time of the setup (1 s unless changed) around this position");
  // The parser rejects any two of --range, --from and --local given together.
  range->excludes(from, local);
  from->excludes(local);
  play->add_flag("--loop", options->loop, "Play the range again and again until a key stops it");
  play->add_option("--channel", options->channel, "Hear only this channel of a stereo file (played mono)")
      ->check(CLI::IsMember({"left", "right"}));
  play->add_option("--device", options->device, "ALSA device name (default: the settings' play device)");
  play->footer(
      "Keys at a terminal: Space stops, Esc stops and prints where the sound was, Enter prints the position\n"
      "heard the response delay earlier on stdout (a marker: tap it on hearing a click; the delay is 400 ms\n"
      "unless 'velt setup' changed it), Tab switches the files of --mix. The device, the buffers per second\n"
      "and the local play time come from the setup too ('velt setup show').\n"
      "The time heard is shown on stderr. Without a terminal the range plays once and the command ends.\n"
      "8-bit files are played as stored. Examples:\n"
      "  velt play take.wav --range 1:02.5..1:10\n"
      "  velt play take.wav --local 2:10 --loop --channel right\n"
      "  velt play --mix take.wav clean.wav --from 1:00");
  play->callback([&context, options] { context.exitCode = RunPlay(context, *options); });

  CLI::App* devices = app.add_subcommand("devices", "List the sound devices for playing and recording");
  devices->footer(
      "The numbers are the device indices of the settings; a name is what --device of play and record takes.");
  devices->callback([&context] { context.exitCode = RunDevices(context); });
}

}  // namespace velt::shell
