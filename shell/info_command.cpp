/*
 * Reports the format, length and chunk layout of each soundfile named on the command line,
 * followed by its soundtree info if the file is registered. RunInfo opens the files one by one.
 * With --json it collects one object per file and prints a single array after the loop; without
 * it, it prints an aligned text block per file. A file that fails to open is skipped: the exit
 * status becomes failure, but the remaining files are still reported. The options live in a
 * shared_ptr that the CLI11 callback captures, and the --json flag writes straight into
 * context.json before that callback runs.
 */
#include "shell/info_command.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "core/format_time.h"
#include "core/sample_format.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "shell/soundtree_commands.h"
#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "terminal/console.h"
#include "terminal/json.h"

namespace velt::shell {

namespace {

// "24-bit PCM", "32-bit float", with the stored layout where it is not the plain one.
std::string FormatName(const WaveFile& file) {
  // An unknown sample format falls back to the header's bit count, e.g. "12-bit PCM". The markers
  // below are then appended in a fixed order.
  const WaveHeader& h = file.Header();
  const SampleFormat format = FormatOf(h);
  std::string name = format == SampleFormat::Unknown ? fmt::format("{}-bit PCM", h.bitsPerSample)
                                                     : std::string(SampleFormatName(format));
  if (file.Extensible()) name += " (extensible format chunk)";
  if (h.formatTag == WaveHeader::kFormatAlsoRead) name += fmt::format(" (format tag {})", h.formatTag);
  if (!h.IsSupported()) name += " (not handled by the tools)";
  return name;
}

// The info record's lines as an object, or null for a file that belongs to no soundtree.
std::string SoundtreeOrNull(const std::string& path, const ToolCatalog& tools) {
  // An empty string from SoundtreeInfoJson is taken to mean the file is not registered; the
  // literal null keeps the "soundtree" field valid JSON.
  const std::string json = SoundtreeInfoJson(path, tools);
  return json.empty() ? std::string("null") : json;
}

// A member whose header was changed behind the registry's back (by another program, or by an older
// adjust-rate) has an info record that tells another rate or length than the file plays: both are
// shown, marked, so that neither is taken for the other.
std::string RecordDiffers(const std::string& path, const WaveHeader& h, std::int64_t frames) {
  // A silent interface, so a member without a readable info record gives an empty result and no
  // messages. The header rate is cast to int32 to match the record's type. Example: a record of
  // 44100 Hz and a header of 48000 Hz give the marked line even if the frame counts agree.
  SilentUserInterface quiet;
  InfoRecord record;
  if (!record.Load(InfoFilePath(path), quiet)) return {};
  const bool rate = record.samplingFrequency != static_cast<std::int32_t>(h.samplesPerSec);
  const bool length = record.length != frames;
  if (!rate && !length) return {};
  return fmt::format(
      "  ! the info record says {} Hz and {} frames ({}); the header, which is what plays, says {} Hz and {} "
      "frames ({})\n",
      record.samplingFrequency, record.length, FormatTime(record.length, record.samplingFrequency),
      h.samplesPerSec, frames, FormatTime(frames, h.samplesPerSec));
}

struct InfoOptions {
  std::vector<std::string> files;
};

int RunInfo(ShellContext& context, const InfoOptions& options) {
  int exitCode = kExitOk;
  std::vector<std::string> json;
  bool first = true;
  // Each path gets its own WaveFile, so a failed open leaves no state behind for the next one.
  for (const std::string& path : options.files) {
    WaveFile file(&context.ui);
    if (!file.Open(path, kOpenRead)) {
      exitCode = kExitFailure;
      continue;
    }
    const WaveHeader& h = file.Header();
    const std::int64_t frames = file.GetLength();
    std::vector<std::string> before, after;
    // Only the chunks other than fmt and data are sorted into the text lists, by whether they
    // start before the sample data's offset.
    for (const ChunkInfo& chunk : file.Chunks()) {
      if (chunk.id == "fmt " || chunk.id == "data") continue;
      (chunk.offset < file.DataOffset() ? before : after)
          .push_back(fmt::format("{} ({} bytes)", chunk.id, chunk.size));
    }
    if (context.json) {
      std::vector<std::string> chunks;
      // The JSON lists every chunk, fmt and data included. Here afterData is measured against the
      // end of the data rather than its start.
      for (const ChunkInfo& chunk : file.Chunks()) {
        chunks.push_back(JsonObject()
                             .Add("id", chunk.id)
                             .Add("offset", chunk.offset)
                             .Add("size", chunk.size)
                             .Add("afterData", chunk.offset >= file.DataEnd())
                             .str());
      }
      json.push_back(JsonObject()
                         .Add("file", path)
                         .Add("formatTag", static_cast<int>(h.formatTag))
                         .Add("sampleFormat", std::string(SampleFormatKey(FormatOf(h))))
                         .Add("channels", static_cast<int>(h.channels))
                         .Add("samplesPerSec", static_cast<std::int64_t>(h.samplesPerSec))
                         .Add("bitsPerSample", static_cast<int>(h.bitsPerSample))
                         .Add("blockAlign", static_cast<int>(h.blockAlign))
                         .Add("frames", frames)
                         .Add("duration", FormatTime(frames, h.samplesPerSec))
                         .Add("seconds", static_cast<double>(frames) / h.samplesPerSec)
                         .Add("dataOffset", file.DataOffset())
                         .Add("dataSize", static_cast<std::int64_t>(h.dataSize))
                         .Add("trailingBytes", file.TrailingBytes())
                         .AddRaw("chunks", JsonArray(chunks))
                         .AddRaw("soundtree", SoundtreeOrNull(path, context.tools))
                         .str());
      // In JSON mode the text output is skipped entirely; the collected objects are printed once,
      // after the loop.
      continue;
    }
    // A blank line goes between files' blocks, never before the first one.
    if (!first) Print("\n");
    first = false;
    Print("{}\n", path);
    Print("  format      {}\n", FormatName(file));
    Print("  channels    {} ({})\n", h.channels,
          h.channels == 1   ? "mono"
          : h.channels == 2 ? "stereo"
                            : "not handled by the tools");
    Print("  rate        {} Hz\n", h.samplesPerSec);
    Print("  bits        {}\n", h.bitsPerSample);
    Print("  frames      {}\n", frames);
    Print("  duration    {}\n", FormatTime(frames, h.samplesPerSec));
    Print("  data        {} bytes at offset {}\n", h.dataSize, file.DataOffset());
    if (!before.empty()) Print("  before data {}\n", fmt::join(before, ", "));
    if (!after.empty())
      Print("  after data  {} ({} bytes kept behind the data)\n", fmt::join(after, ", "),
            file.TrailingBytes());
    // A registered file's soundtree info follows its format.
    if (const std::string tree = SoundtreeInfoText(path, context.tools); !tree.empty()) {
      Print("  soundtree info\n{}", tree);
      // The record is compared with the header only for files whose soundtree text is shown, so a
      // file that is not registered never gets the warning.
      if (const std::string differs = RecordDiffers(path, h, frames); !differs.empty()) Print("{}", differs);
    }
  }
  // The array holds only the files that opened. Nothing is printed in JSON mode until every file
  // has been tried.
  if (context.json) Print("{}\n", JsonArray(json));
  return exitCode;
}

}  // namespace

void AddInfoCommand(CLI::App& app, ShellContext& context) {
  // Shared so the options outlive this function; the callback captures context by reference, so
  // the ShellContext must outlive parsing.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Show the format, length and chunks of soundfiles");
  info->add_option("files", options->files, "Soundfiles (RIFF WAVE)")->required();
  info->add_flag("--json", context.json, "Print a JSON array, one object per file, for scripts");
  info->footer(
      "For each file: format, channels, rate, bits, frames, duration (h:mm:ss.mmm), where the sample data\n"
      "starts and which other chunks the file holds before and after it. For a soundfile registered in a\n"
      "soundtree, its info follows: source file, processing tool and date, parameters, local processing.\n"
      "Example: velt info take.wav");
  info->callback([&context, options] { context.exitCode = RunInfo(context, *options); });
}

}  // namespace velt::shell
