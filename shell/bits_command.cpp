/*
 * Builds the "bits" command line for detection files with CLI11. AddBitsCommand registers show,
 * set/clear/toggle, find, create, lengthen and check, all writing into one shared BitsOptions, and
 * each callback runs a Run function and stores its exit code in the ShellContext. Most Run
 * functions first refuse a soundfile given as the detection file and turn times into samples
 * through the rate of the --wav soundfile. They then open a DetectionFile and report through the
 * context's UserInterface. Edits and searches go through EditBits and FindBits, and create and
 * lengthen write zero bytes with MakeZeroDetectionFile.
 */
#include "shell/bits_command.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/format_time.h"
#include "core/wave_file.h"
#include "shell/settings_startup.h"
#include "terminal/console.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

// One instance filled by whichever subcommand is parsed. The fields that subcommand doesn't
// declare keep these defaults.
struct BitsOptions {
  std::string detection;
  std::string wav;
  std::string range;
  std::string mask;
  std::vector<std::string> bits;
  std::vector<std::string> visible;
  std::string from;
  int count = FindBitsRequest::kDefaultCount;
  bool backward = false;
  bool ignoreBitSettings = false;
  // With resolution 1, a forward search starts one sample after the cursor.
  std::int64_t resolution = 1;
  bool force = false;
};

// A printf-style format whose %s takes the path.
constexpr const char* kSoundfileNotDetection =
    "%s is a soundfile, not a detection file: the detection file of a soundfile TAKE.WAV is TAKE.det beside "
    "it ('velt bits create TAKE.WAV' makes an empty one).";

// A soundfile given where a detection file belongs: said in those words, because the detection layer
// could only say that the header is not its own, and never written over (not even with --force).
bool IsSoundfile(const std::string& path, UserInterface& ui) {
  // Room for "RIFF" at offset 0, the 4-byte size, and "WAVE" at offset 8.
  std::uint8_t head[12] = {};
  BufferedFile file;  // quiet: a file that cannot be read is the detection layer's to report
  // A file that can't be opened or holds fewer than 12 bytes is not judged a soundfile here.
  if (!file.Open(path, kOpenRead) || file.Read(head, sizeof head) != static_cast<std::int64_t>(sizeof head))
    return false;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  if (riff) ui.Error(fmt::sprintf(kSoundfileNotDetection, path));
  return riff;
}

// The sampling rate of the soundfile named by --wav (0 without one), for positions given as times.
std::optional<std::int64_t> RateOf(const std::string& wav, UserInterface& ui) {
  if (wav.empty()) return 0;
  WaveFile file(&ui);
  if (!file.Open(wav, kOpenRead)) return std::nullopt;
  return file.Header().samplesPerSec;
}

// Hexadecimal with 0x, otherwise decimal (a leading 0 does not make it octal).
std::optional<std::uint8_t> ParseMaskText(const std::string& text) {
  // "0x" alone is only 2 characters, so it is not treated as hex; it fails as decimal at the 'x'.
  // Examples: "0x14" gives 20, "20" gives 20, and "020" also gives 20.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // The empty check is needed because strtol on "" consumes nothing and leaves end at the
  // terminator with value 0. Values outside 0 to 255, including ones strtol clamps, are refused.
  if (text.empty() || *end != '\0' || value < 0 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// --mask 0x14 or --bits 2,4 (or names such as manual-left); nullopt with a message when neither
// parses. An empty mask is returned as 0, for the caller's own message.
std::optional<std::uint8_t> MaskFrom(const std::string& mask, const std::vector<std::string>& bits,
                                     UserInterface& ui) {
  // --mask is used whenever it is given. The CLI already refuses --mask together with --bits.
  if (!mask.empty()) {
    const auto value = ParseMaskText(mask);
    if (!value) ui.Error(fmt::format("'{}' is not a bit mask from 0 to 0xFF.", mask));
    return value;
  }
  // With no names in the list, the loop does not run and 0 comes back.
  std::uint8_t value = 0;
  for (const std::string& name : bits) {
    const auto bit = BitFromName(name);
    if (!bit) {
      ui.Error(
          fmt::format("'{}' is not a bit: give 0 to 7 or one of bit0, alarm-left, manual-left, alarm-right, "
                      "manual-right, bit5, speech-left, speech-right.",
                      name));
      return std::nullopt;
    }
    // ORs each named bit in, so a repeated name such as "2,2" changes nothing.
    value = static_cast<std::uint8_t>(value | bits::Mask(*bit));
  }
  return value;
}

// "-" stands for a byte with no bits set.
std::string BitList(std::uint8_t value) {
  const std::vector<std::string> names = BitNames(value);
  return names.empty() ? "-" : fmt::format("{}", fmt::join(names, " "));
}

// The sample number, followed by its time in parentheses when a rate is known.
std::string Where(std::int64_t sample, std::int64_t rate) {
  return rate > 0 ? fmt::format("{} ({})", sample, FormatTime(sample, rate)) : fmt::format("{}", sample);
}

// Reads the chosen samples in 64 KiB pieces and prints each stretch of equal non-zero bytes once,
// as a table row or as a JSON object in a final array.
int RunShow(ShellContext& context, const BitsOptions& o) {
  if (IsSoundfile(o.detection, context.ui)) return kExitFailure;
  const auto rate = RateOf(o.wav, context.ui);
  if (!rate) return kExitFailure;
  DetectionFile file(&context.ui);
  if (!file.Open(o.detection, kOpenRead)) return kExitFailure;
  const std::int64_t length = file.GetLength();
  std::int64_t from = 0;
  std::int64_t to = length;
  if (!o.range.empty()) {
    std::string error;
    const auto range = ParseRange(o.range, *rate, &error);
    if (!range) {
      context.ui.Error(error);
      return kExitUsage;
    }
    // Both ends are clamped to the file length. A range past the end then reads nothing and prints
    // no stretches.
    from = std::min(range->start, length);
    to = std::min(range->end, length);
  }

  struct Stretch {
    std::int64_t start, length;
    std::uint8_t value;
  };
  std::vector<std::string> json;
  // A wider start column when it also carries a time.
  const int width = *rate > 0 ? 24 : 12;
  bool headerShown = false;
  // In JSON mode, emit collects objects for the final "runs" array. Otherwise it prints a row,
  // printing the header before the first row only, so output without stretches has no header.
  auto emit = [&](const Stretch& s) {
    if (context.json) {
      std::vector<std::string> names;
      for (const std::string& n : BitNames(s.value))
        names.push_back(JsonString(n));
      JsonObject object;
      object.Add("start", s.start).Add("length", s.length).Add("value", static_cast<int>(s.value));
      if (*rate > 0) object.Add("time", FormatTime(s.start, *rate));
      json.push_back(object.AddRaw("bits", JsonArray(names)).str());
      return;
    }
    if (!headerShown) {
      Print("{:>{}} {:>10}  {:>5}  bits\n", *rate > 0 ? "start (time)" : "start", width, "length", "value");
      headerShown = true;
    }
    const std::string start =
        *rate > 0 ? fmt::format("{} ({})", s.start, FormatTime(s.start, *rate)) : fmt::format("{}", s.start);
    Print("{:>{}} {:>10}  0x{:02X}  {}\n", start, width, s.length, s.value, BitList(s.value));
  };
  if (!context.json) {
    Print("{}: {} samples{}, {} blocks\n", o.detection, length,
          *rate > 0 ? " (" + FormatTime(length, *rate) + ")" : std::string(), file.BlockCount());
  }

  // Equal neighbouring bytes are shown as one stretch, however the file stores them.
  std::vector<std::uint8_t> piece(65536);
  // The stretch still being extended. It carries across piece boundaries, so a stretch split
  // between two reads is still shown once.
  std::optional<Stretch> open;
  std::int64_t stretches = 0;
  file.Seek(from, SeekOrigin::Begin);
  for (std::int64_t at = from; at < to;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), to - at);
    // A short read ends with failure, and rows already printed stay as they are.
    if (file.Read(piece.data(), n) != n) return kExitFailure;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t value = piece[static_cast<std::size_t>(i)];
      // Example: bytes 0,4,4,6,0 from sample 100 emit {101,2,0x04} when the 6 arrives and
      // {103,1,0x06} at the last 0.
      if (open && open->value == value) {
        ++open->length;
        continue;
      }
      if (open) {
        emit(*open);
        ++stretches;
        open.reset();
      }
      // A zero byte closes the current stretch and never opens one.
      if (value != 0) open = Stretch{at + i, 1, value};
    }
    at += n;
  }
  // Closes a stretch that runs up to the end of the range.
  if (open) {
    emit(*open);
    ++stretches;
  }
  if (context.json) {
    JsonObject object;
    object.Add("file", o.detection).Add("length", length).Add("blocks", file.BlockCount());
    object.Add("from", from).Add("to", to);
    Print("{}\n", object.AddRaw("runs", JsonArray(json)).str());
  } else if (stretches == 0) {
    Print("no marks between samples {} and {}\n", from, to);
  }
  return kExitOk;
}

// Checks in turn: a soundfile given by mistake, the --wav rate, the mask, the range, and whether
// the file exists. Only then does it open the file read-write and edit.
int RunEdit(ShellContext& context, const BitsOptions& o, BitOperation operation) {
  if (IsSoundfile(o.detection, context.ui)) return kExitFailure;
  const auto rate = RateOf(o.wav, context.ui);
  if (!rate) return kExitFailure;
  const auto mask = MaskFrom(o.mask, o.bits, context.ui);
  if (!mask) return kExitUsage;
  std::string error;
  const auto range = ParseRange(o.range, *rate, &error);
  if (!range) {
    context.ui.Error(error);
    return kExitUsage;
  }
  // For a missing file, a read-only open is tried only for its error message, and the command
  // stops there without opening anything read-write.
  if (::access(o.detection.c_str(), F_OK) != 0) {
    BufferedFile probe(&context.ui);
    probe.Open(o.detection, kOpenRead);  // says "Couldn't open a file ..."
    return kExitFailure;
  }
  DetectionFile file(&context.ui);
  if (!file.Open(o.detection, kOpenReadWrite)) return kExitFailure;
  ModifiedArea area;
  // END is not included, so the last sample passed is end - 1: range 500:600 edits 500 to 599.
  switch (EditBits(file, operation, *mask, range->start, range->end - 1, area)) {
    case BitEditResult::NoActiveBits:
      context.ui.Error(FindBitsText(FindBitsOutcome::NoActiveBits));
      return kExitFailure;
    case BitEditResult::Failed:
      return kExitFailure;
    case BitEditResult::Done:
      break;
  }
  // Close is checked, so a failure there ends with failure instead of the success message.
  if (!file.Close()) return kExitFailure;
  const char* verb = operation == BitOperation::Set     ? "Set"
                     : operation == BitOperation::Clear ? "Cleared"
                                                        : "Toggled";
  // area.any stays false when no sample was touched.
  if (!area.any) {
    context.ui.Information(fmt::format("Nothing changed: the range begins at or after the end of the file."));
  } else {
    context.ui.Information(fmt::format("{} 0x{:02X} ({}) on samples {} to {}.", verb, *mask, BitList(*mask),
                                       Where(area.lowest, *rate), Where(area.highest, *rate)));
  }
  return kExitOk;
}

// Builds a FindBitsRequest from the options, runs FindBits with terminal progress, and prints the
// position found. When nothing is found, it gives the outcome's text as an error and exits with 1.
int RunFind(ShellContext& context, const BitsOptions& o) {
  if (IsSoundfile(o.detection, context.ui)) return kExitFailure;
  const auto rate = RateOf(o.wav, context.ui);
  if (!rate) return kExitFailure;
  FindBitsRequest request;
  request.count = o.count;
  request.direction = o.backward ? FindDirection::Backward : FindDirection::Forward;
  request.resolution = o.resolution;
  std::string error;
  const auto cursor = ParsePosition(o.from, *rate, &error);
  if (!cursor) {
    context.ui.Error(error);
    return kExitUsage;
  }
  request.cursor = *cursor;
  // Masked means --mask or --bits was given.
  const bool masked = !o.mask.empty() || !o.bits.empty();
  if (masked) {
    const auto mask = MaskFrom(o.mask, o.bits, context.ui);
    if (!mask) return kExitUsage;
    request.activeMask = *mask;
  }
  // Without a mask, any visible bit matches. With one, settings are ignored when
  // --ignore-bit-settings or the setup's flag is on. The setup is loaded only when the first two
  // terms are both false.
  request.ignoreBitSettings = !masked || o.ignoreBitSettings || LoadSettings(context.ui).ignoreBitSettings;
  if (!o.visible.empty()) {
    // The names for --visible are parsed as --bits would be, by passing an empty mask text.
    const auto visible = MaskFrom("", o.visible, context.ui);
    if (!visible) return kExitUsage;
    request.visibleMask = *visible;
  }
  DetectionFile file(&context.ui);
  if (!file.Open(o.detection, kOpenRead)) return kExitFailure;

  FindBitsResult result;
  {
    // Scoped to the search, so the break scope and the progress display end before the result is
    // printed.
    BreakScope breakScope;
    TerminalProgress progress("Find bits");
    result = FindBits(file, request, &progress);
    progress.Finish();
  }
  switch (result.outcome) {
    case FindBitsOutcome::Found:
      if (context.json) {
        JsonObject object;
        object.Add("found", true).Add("position", result.position);
        if (*rate > 0) object.Add("time", FormatTime(result.position, *rate));
        Print("{}\n", object.str());
      } else {
        Print("{}\n", Where(result.position, *rate));
      }
      return kExitOk;
    case FindBitsOutcome::Cancelled:
      return kExitInterrupted;
    case FindBitsOutcome::Failed:
      return kExitFailure;
    case FindBitsOutcome::EndOfFile:
    case FindBitsOutcome::BeginningOfFile:
    case FindBitsOutcome::NotFound:
    case FindBitsOutcome::NoActiveBits:
      // In JSON mode, found=false and the message are printed, and the same text also goes to the
      // UI as an error.
      if (context.json)
        Print("{}\n", JsonObject().Add("found", false).Add("message", FindBitsText(result.outcome)).str());
      context.ui.Error(FindBitsText(result.outcome));
      return kExitFailure;
  }
  // Reached only by an outcome value the switch does not list.
  return kExitFailure;
}

// The soundfile's length in samples, or nullopt when it can't be opened.
std::optional<std::int64_t> FramesOf(const std::string& wav, UserInterface& ui) {
  WaveFile file(&ui);
  if (!file.Open(wav, kOpenRead)) return std::nullopt;
  return file.GetLength();
}

// Without a detection name, the name comes from DetectionFileName of the soundfile. An existing
// path is refused unless --force is given, and a soundfile at that path is refused even with
// --force.
int RunCreate(ShellContext& context, const BitsOptions& o) {
  const auto frames = FramesOf(o.wav, context.ui);
  if (!frames) return kExitFailure;
  const std::string path = o.detection.empty() ? DetectionFileName(o.wav) : o.detection;
  if (IsSoundfile(path, context.ui)) return kExitFailure;
  if (!o.force && ::access(path.c_str(), F_OK) == 0) {
    context.ui.Error(
        fmt::format("{} exists already; --force replaces it with an empty detection file.", path));
    return kExitFailure;
  }
  // The last argument is -1 here, where RunLengthen passes the file's old length.
  if (!MakeZeroDetectionFile(path, *frames, -1, &context.ui)) return kExitFailure;
  context.ui.Information(fmt::format("Created {}: {} samples, no marks.", path, *frames));
  return kExitOk;
}

int RunLengthen(ShellContext& context, const BitsOptions& o) {
  if (IsSoundfile(o.detection, context.ui)) return kExitFailure;
  const auto frames = FramesOf(o.wav, context.ui);
  if (!frames) return kExitFailure;
  std::int64_t length = 0;
  {
    DetectionFile file(&context.ui);
    if (!file.Open(o.detection, kOpenRead)) return kExitFailure;
    length = file.GetLength();
  }
  // Example: a 1000-sample detection file and a 1500-sample soundfile get 500 unmarked samples
  // appended, starting at 1000.
  if (length >= *frames) {
    context.ui.Information(fmt::format("{} holds {} samples already; {} has {}. Nothing to do.", o.detection,
                                       length, o.wav, *frames));
    return kExitOk;
  }
  if (!MakeZeroDetectionFile(o.detection, *frames - length, length, &context.ui)) return kExitFailure;
  context.ui.Information(fmt::format("Lengthened {} from {} to {} samples.", o.detection, length, *frames));
  return kExitOk;
}

// An open failure that carries a damage text becomes a check whose one problem is that text. An
// open failure without one just fails.
int RunCheck(ShellContext& context, const BitsOptions& o) {
  if (IsSoundfile(o.detection, context.ui)) return kExitFailure;
  DetectionFile file(&context.ui);
  DetectionFileCheck check;
  if (!file.Open(o.detection, kOpenRead)) {
    if (file.Damage().empty()) return kExitFailure;
    check.problems.push_back(file.Damage());
  } else {
    check = file.CheckInvariants();
  }
  if (context.json) {
    std::vector<std::string> problems;
    for (const std::string& p : check.problems)
      problems.push_back(JsonString(p));
    Print("{}\n", JsonObject()
                      .Add("file", o.detection)
                      .Add("ok", check.ok())
                      .Add("length", check.length)
                      .Add("blocks", check.blocks)
                      .Add("groups", check.groups)
                      .Add("runs", check.runs)
                      .Add("runsPastLength", check.runsPastLength)
                      .AddRaw("problems", JsonArray(problems))
                      .str());
  } else if (check.ok()) {
    Print("{}: intact, no faults found. {} samples, {} blocks in {} groups, {} runs.\n", o.detection,
          check.length, check.blocks, check.groups, check.runs);
  } else {
    Print("{}: damaged.\n", o.detection);
    for (const std::string& p : check.problems)
      Print("  {}\n", p);
  }
  return check.ok() ? kExitOk : kExitFailure;
}

}  // namespace

// o is a shared_ptr copied into every callback, so the options outlive this function. context is
// captured by reference and must outlive parsing and the callbacks.
void AddBitsCommand(CLI::App& app, ShellContext& context) {
  auto o = std::make_shared<BitsOptions>();
  CLI::App* bitsCommand =
      app.add_subcommand("bits", "Show, edit, search, create and check detection files (.det)");
  // Exactly one action must follow "bits".
  bitsCommand->require_subcommand(1);
  bitsCommand->footer(
      "A detection file holds one byte of flags per sample of its soundfile (TAKE.WAV -> TAKE.det):\n"
      "  bit 1 0x02 alarm-left    detector alarm, left or mono      bit 3 0x08 alarm-right\n"
      "  bit 2 0x04 manual-left   block marked by hand, left/mono   bit 4 0x10 manual-right\n"
      "  bit 6 0x40 speech-left   speech pulse mark                 bit 7 0x80 speech-right\n"
      "  bits 0 and 5 (bit0, bit5) have no fixed meaning.\n"
      "Positions are sample numbers, or times (1:02.5, 250ms) when --wav names the soundfile.\n"
      "Ranges are START:END or START..END (use .. with times); END is not included.\n"
      "Run 'velt bits ACTION --help' for each action.");

  // The helpers capture o by reference and are only used while the subcommands are built below.
  auto addWav = [&o](CLI::App* command) {
    command->add_option("--wav", o->wav, "The soundfile, whose rate turns times into samples");
  };
  auto addMask = [&o](CLI::App* command) {
    auto* mask = command->add_option("--mask", o->mask, "The bits as a mask: 0x04, 0x14 or 20");
    auto* bitList =
        command->add_option("--bits", o->bits, "The bits by number or name: 2,4 or manual-left,manual-right")
            ->delimiter(',');
    // The CLI refuses --mask together with --bits.
    mask->excludes(bitList);
    return std::make_pair(mask, bitList);
  };

  CLI::App* show = bitsCommand->add_subcommand("show", "List the marked stretches of a detection file");
  show->add_option("det", o->detection, "The detection file")->required();
  show->add_option("--range", o->range, "Only this range: START:END");
  addWav(show);
  // --json is bound to the shared context, and the Run functions read it there.
  show->add_flag("--json", context.json, "Print one JSON object with the stretches, for scripts");
  show->footer(
      "One line per stretch of equal non-zero bytes: first sample, length, value in hex and the bits'\n"
      "names. Samples without marks are not listed.\n"
      "Example: velt bits show TAKE.det --wav TAKE.WAV --range 1:00..1:30");
  show->callback([&context, o] { context.exitCode = RunShow(context, *o); });

  const struct {
    const char* name;
    const char* help;
    BitOperation operation;
    const char* example;
  } edits[] = {
      {"set", "Set bits over a range (like the binary window's Set bits in selected block)",
       BitOperation::Set, "Example: velt bits set TAKE.det --bits manual-left --range 120000:120400"},
      {"clear", "Clear bits over a range", BitOperation::Clear,
       "Example: velt bits clear TAKE.det --mask 0x0A --wav TAKE.WAV --range 0:10..0:12"},
      {"toggle", "Toggle bits over a range", BitOperation::Toggle,
       "Example: velt bits toggle TAKE.det --bits 2 --range 500:600"},
  };
  for (const auto& edit : edits) {
    CLI::App* command = bitsCommand->add_subcommand(edit.name, edit.help);
    command->add_option("det", o->detection, "The detection file")->required();
    auto [mask, bitList] = addMask(command);
    command->add_option("--range", o->range, "The samples to change: START:END (END not included)")
        ->required();
    addWav(command);
    command->footer(
        std::string("Give the bits with --mask or --bits. The file keeps its length: samples past its\n"
                    "end are not changed. Prints the samples that were changed.\n") +
        edit.example);
    const BitOperation operation = edit.operation;
    // The option pointers are captured so the callback can tell that neither was given. In that
    // case MaskFrom would return 0, so a usage error is raised before RunEdit.
    command->callback([&context, o, operation, mask = mask, bitList = bitList] {
      if (mask->count() == 0 && bitList->count() == 0) {
        context.ui.Error("Give the bits to change with --mask or --bits.");
        context.exitCode = kExitUsage;
        return;
      }
      context.exitCode = RunEdit(context, *o, operation);
    });
  }

  CLI::App* find = bitsCommand->add_subcommand("find", "Find the next stretch of marked samples (Find bits)");
  find->add_option("det", o->detection, "The detection file")->required();
  find->add_option("--from", o->from, "The cursor: where the search starts")->required();
  // Counts outside FindBitsRequest's minimum and maximum are refused while parsing.
  find->add_option("--count", o->count, "How many marked samples in a row, 1 to 32767 (default 10)")
      ->check(CLI::Range(FindBitsRequest::kMinCount, FindBitsRequest::kMaxCount));
  find->add_flag("--backward", o->backward, "Search towards the beginning");
  // For find, no mask is allowed: a sample then matches on any visible bit.
  addMask(find);
  find->add_option("--visible", o->visible, "The bits shown (default all): 1,3 or alarm-left,alarm-right")
      ->delimiter(',');
  find->add_flag("--ignore-bit-settings", o->ignoreBitSettings,
                 "Match any visible bit even when --mask or --bits is given (so does the setup's "
                 "ignore-bit-settings when on)");
  // Zero and negative resolutions are refused while parsing.
  find->add_option("--resolution", o->resolution, "Samples per pixel: forward, the search starts this far on")
      ->check(CLI::PositiveNumber);
  addWav(find);
  find->add_flag("--json", context.json, "Print the result as JSON");
  find->footer(
      "Without --mask or --bits a sample matches when it has any visible bit; with them, when it has\n"
      "all of them. Counting starts only after a sample that does not match, so a stretch the cursor\n"
      "sits in is not found from its middle. Forward the search starts one resolution step after the\n"
      "cursor, backward at the cursor. Prints the lowest sample of the stretch found; otherwise says\n"
      "\"End of the file.\", \"Beginning of the file.\" or \"Couldn't find selected number of bits in this\n"
      "direction.\" and exits with 1.\n"
      "Example: velt bits find TAKE.det --from 0 --count 5 --bits alarm-left,alarm-right");
  find->callback([&context, o] { context.exitCode = RunFind(context, *o); });

  CLI::App* create = bitsCommand->add_subcommand("create", "Create an empty detection file for a soundfile");
  create->add_option("wav", o->wav, "The soundfile")->required();
  // Optional here, unlike the other actions; RunCreate derives it when empty.
  create->add_option("det", o->detection, "The detection file (default: the soundfile's name with .det)");
  create->add_flag("--force", o->force, "Replace an existing detection file");
  create->footer(
      "The new file is as long as the soundfile and holds no marks. An existing file is kept unless\n"
      "--force is given.\n"
      "Example: velt bits create TAKE.WAV   # -> TAKE.DET");
  create->callback([&context, o] { context.exitCode = RunCreate(context, *o); });

  CLI::App* lengthen =
      bitsCommand->add_subcommand("lengthen", "Lengthen a short detection file to its soundfile");
  lengthen->add_option("det", o->detection, "The detection file")->required();
  // --to fills o.wav, so RunLengthen takes its length from that soundfile.
  lengthen->add_option("--to", o->wav, "The soundfile whose length it gets")->required();
  lengthen->footer(
      "Adds unmarked samples after the file's old end until it is as long as the soundfile; a file\n"
      "that is long enough is left as it is.\n"
      "Example: velt bits lengthen TAKE.det --to TAKE.WAV");
  lengthen->callback([&context, o] { context.exitCode = RunLengthen(context, *o); });

  CLI::App* check =
      bitsCommand->add_subcommand("check", "Check every block and index table of a detection file");
  check->add_option("det", o->detection, "The detection file")->required();
  check->add_flag("--json", context.json, "Print the result as JSON");
  check->footer(
      "Reads the whole file and checks its header, index tables and blocks: runs sorted, not\n"
      "overlapping, 1 to 255 samples long and inside their block. Exits with 1 when it is damaged.\n"
      "Example: velt bits check TAKE.det");
  check->callback([&context, o] { context.exitCode = RunCheck(context, *o); });
}

}  // namespace velt::shell
