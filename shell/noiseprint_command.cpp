/*
 * Registers the noiseprint subcommands and runs them: take analyses a block of a soundfile into
 * the current NoisePrint and can add it to the library, list and show print records as text or
 * JSON, and rename, remove and select change the library or the current NoisePrint. Each run first
 * finds the data folder, then loads the library and the current NoisePrint, and reconciles the
 * index the current one claims with the library's records. Commands that change anything take the
 * library's lock before reading and keep the StoreLock alive until the function returns, so every
 * save happens under it. All subcommands share one options struct held by a shared_ptr in their
 * callbacks, and each callback stores its exit code in the context.
 */
#include "shell/noiseprint_command.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_folder.h"
#include "core/format_time.h"
#include "core/store_lock.h"
#include "core/wave_file.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_capture.h"
#include "spectral/noise_print_library.h"
#include "spectral/noise_reduction_settings.h"
#include "spectral/texts.h"
#include "terminal/console.h"
#include "terminal/json.h"
#include "terminal/positions.h"
#include "terminal/terminal_progress.h"

namespace velt::shell {

namespace {

// One struct serves every subcommand: name is the --name option of take but the positional name of
// show, rename, remove and select, and newName is used by rename only.
struct NoisePrintOptions {
  std::string source;
  std::string block;
  std::string name;
  std::string newName;
};

// An empty result means an error has already been shown; every caller returns kExitFailure on it.
std::string Folder(UserInterface& ui) {
  const std::string folder = ProgramDataFolder();
  if (folder.empty()) ui.Error("There is no folder for the program's data: set VELT_DATA_DIR or HOME.");
  return folder;
}

// Any channel count other than 1 or 2 shows as "?".
std::string Channels(int channels) {
  return channels == 1 ? text::kMono : channels == 2 ? text::kStereo : "?";
}

// One entry per frame size, joined with ", "; a size counts as valid only when the models of both
// channels at that size are valid, so one bad channel makes it "missing".
std::string ModelSummary(const NoisePrintRecord& r) {
  std::vector<std::string> sizes;
  for (int g = 0; g < kFrameSizeCount; ++g) {
    const bool valid = r.models[0][static_cast<std::size_t>(g)].IsValid() &&
                       r.models[1][static_cast<std::size_t>(g)].IsValid();
    sizes.push_back(fmt::format("{} {}", DeNoiseFrameLength(g), valid ? "valid" : "missing"));
  }
  return fmt::format("{}", fmt::join(sizes, ", "));
}

// The record itself carries neither its list position nor whether it is current, so the caller
// passes both; models holds 2 × kFrameSizeCount objects, all of channel 0 before channel 1.
std::string Json(const NoisePrintRecord& r, bool current, int index) {
  std::vector<std::string> models;
  for (int c = 0; c < 2; ++c) {
    for (int g = 0; g < kFrameSizeCount; ++g) {
      const NoiseModel& m = r.models[static_cast<std::size_t>(c)][static_cast<std::size_t>(g)];
      models.push_back(JsonObject()
                           .Add("channel", c)
                           .Add("frame", DeNoiseFrameLength(g))
                           .Add("valid", m.IsValid())
                           .Add("power", static_cast<double>(m.power))
                           .str());
    }
  }
  // auditionSample is true only when hasSample is exactly 1, the same test Describe uses; the
  // block bounds and rate are widened to int64 for the JSON writer.
  return JsonObject()
      .Add("name", r.name)
      .Add("index", index)
      .Add("current", current)
      .Add("source", r.sourcePath)
      .Add("blockFirst", static_cast<std::int64_t>(r.blockFirst))
      .Add("blockLast", static_cast<std::int64_t>(r.blockLast))
      .Add("samplesPerSec", static_cast<std::int64_t>(r.samplesPerSec))
      .Add("bitsPerSample", static_cast<int>(r.bitsPerSample))
      .Add("channels", static_cast<int>(r.channels))
      .Add("auditionSample", r.hasSample == 1)
      .Add("sampleNumber", static_cast<std::int64_t>(r.sampleNumber))
      .AddRaw("models", JsonArray(models))
      .str();
}

// The block length counts both ends, because blockLast is inclusive: blockFirst 100 and blockLast
// 199 give 100 samples. The int64 cast makes that subtraction 64-bit before FormatTime turns it
// into a time at the record's rate.
void Describe(const NoisePrintRecord& r, const std::string& folder) {
  Print("{}\n", r.name);
  Print("  format      {}, {}, {}\n", fmt::sprintf(text::kHertz, static_cast<long>(r.samplesPerSec)),
        fmt::sprintf(text::kBitsPerSample, static_cast<int>(r.bitsPerSample)), Channels(r.channels));
  Print("  taken from  {}\n", r.sourcePath);
  Print("  block       {} .. {} ({} samples, {})\n", r.blockFirst, r.blockLast,
        static_cast<std::int64_t>(r.blockLast) - r.blockFirst + 1,
        FormatTime(static_cast<std::int64_t>(r.blockLast) - r.blockFirst + 1, r.samplesPerSec));
  Print("  frames      {}\n", ModelSummary(r));
  if (r.hasSample == 1) {
    Print("  audition    {}\n", AuditionSamplePath(folder, r.sampleNumber));
  } else {
    Print("  audition    none (the block is shorter than half a second)\n");
  }
}

// Loads the library; false (message shown) when it cannot be trusted. A change sets a damaged library
// aside and starts an empty one.
bool LoadLibrary(NoisePrintLibrary& library, UserInterface& ui,
                 DamagedLibrary damaged = DamagedLibrary::Refuse) {
  return library.Load(ui, damaged);
}

// Every change of the library, the current NoisePrint or the audition samples holds the library's
// lock from before it reads them until after it wrote them: two commands at once would lose one's
// change otherwise.
bool LockLibrary(const NoisePrintLibrary& library, StoreLock& lock, UserInterface& ui) {
  // The lock is keyed by the library's path, so every command that changes the library or the
  // current NoisePrint waits on the same lock.
  return lock.Take(library.Path(), ui);
}

// A current NoisePrint kept from an earlier run may claim a library entry that has since changed (in
// another run): then it is taken as not from the library.
void Reconcile(const NoisePrintLibrary& library, CurrentNoisePrint& current) {
  // The claim is dropped when it is past the end of the records, or when the record at that index
  // has a different name. Example: with 3 records, index 3 becomes -1, and index 1 naming another
  // entry also becomes -1. An index already at -1 is left as it is.
  const int claimed = current.SelectedIndex();
  if (claimed >= static_cast<int>(library.Records().size()) ||
      (claimed >= 0 && library.Records()[static_cast<std::size_t>(claimed)].name != current.Name())) {
    current.SetSelectedIndex(-1);
  }
}

// Reads the library, then the current NoisePrint reconciled with it; false (message shown) when the
// library cannot be trusted.
bool LoadLibraryAndCurrent(const std::string& folder, NoisePrintLibrary& library, CurrentNoisePrint& current,
                           UserInterface& ui, DamagedLibrary damaged = DamagedLibrary::Refuse) {
  // The library is loaded before the current NoisePrint so that Reconcile can check the current
  // one's index against the records just read.
  if (!LoadLibrary(library, ui, damaged)) return false;
  current.Load(folder, &ui);
  Reconcile(library, current);
  return true;
}

// Library::Find gives a negative index when no name matches; this shows the error and passes that
// index on, so callers only test for < 0.
int FindOrSay(const NoisePrintLibrary& library, const std::string& name, UserInterface& ui) {
  const int index = library.Find(name);
  if (index < 0) ui.Error(fmt::sprintf(text::kNoSuchNoisePrint, name));
  return index;
}

// The lock is taken before the current NoisePrint is loaded and is held until return, so the later
// saves of the library and of the current one both happen under it.
int RunTake(ShellContext& context, const NoisePrintOptions& o) {
  UserInterface& ui = context.ui;
  const std::string folder = Folder(ui);
  if (folder.empty()) return kExitFailure;
  NoisePrintLibrary library(folder);
  StoreLock lock;
  if (!LockLibrary(library, lock, ui)) return kExitFailure;
  CurrentNoisePrint current;
  current.Load(folder, &ui);
  WaveFile source(&ui);
  if (!source.Open(o.source, kOpenRead)) return kExitFailure;
  std::string error;
  // ParseRange gives a half-open range, and end - 1 is passed to TakeNoisePrint below as the last
  // sample, which is inclusive.
  const auto block = ParseRange(o.block, source.Header().samplesPerSec, &error);
  if (!block) {
    ui.Error(fmt::format("--block {}: {}.", o.block, error));
    // A --block that cannot be parsed is a usage error, unlike the file and folder failures above.
    return kExitUsage;
  }
  // The library is read before the capture, so that one that cannot be read stops the command first.
  if (!o.name.empty() && !LoadLibrary(library, ui, DamagedLibrary::SetAside)) return kExitFailure;

  RunStatus status;
  {
    // The inner scope ends the BreakScope and the progress display as soon as the analysis
    // returns, before anything is saved or printed.
    BreakScope breakScope;
    TerminalProgress progress("NoisePrint");
    status = TakeNoisePrint(&source, block->start, block->end - 1, current, folder, progress, ui);
  }
  int exitCode = kExitOk;
  // The NoisePrint goes into the library only after a finished analysis and only when --name was
  // given; a failed Add or Save marks the exit as failed, but the current NoisePrint is still
  // saved below.
  if (status == RunStatus::Done && !o.name.empty()) {
    if (library.Add(current, o.name, ui)) {
      if (!library.Save(ui)) exitCode = kExitFailure;
    } else {
      exitCode = kExitFailure;
    }
  }
  // The current NoisePrint is saved whatever the status, so whatever TakeNoisePrint left in it,
  // including after a break, replaces the stored one.
  if (!current.Save(folder, &ui)) exitCode = kExitFailure;
  // The status is looked at only after saving. A break gives kExitInterrupted, every status other
  // than Done gives kExitFailure, and both skip the output below.
  switch (status) {
    case RunStatus::Done:
      break;
    case RunStatus::BrokenOff:
      return kExitInterrupted;
    default:
      return kExitFailure;
  }
  // JSON is printed even when a save failed, while the text description appears only on full
  // success; in both cases the exit code still reports the failure.
  if (context.json) {
    Print("{}\n", Json(current.Record(), true, current.SelectedIndex()));
  } else if (exitCode == kExitOk) {
    Describe(current.Record(), folder);
  }
  return exitCode;
}

// Only reads, so it takes no lock; a damaged library is refused here rather than set aside.
int RunList(ShellContext& context) {
  UserInterface& ui = context.ui;
  const std::string folder = Folder(ui);
  if (folder.empty()) return kExitFailure;
  NoisePrintLibrary library(folder);
  CurrentNoisePrint current;
  if (!LoadLibraryAndCurrent(folder, library, current, ui)) return kExitFailure;
  // Without a current NoisePrint, selected is -1 and no row gets the star.
  const int selected = current.HasNoisePrint() ? current.SelectedIndex() : -1;
  const auto& records = library.Records();
  if (context.json) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < records.size(); ++i) {
      items.push_back(Json(records[i], static_cast<int>(i) == selected, static_cast<int>(i)));
    }
    Print("{}\n", JsonArray(items));
    return kExitOk;
  }
  if (records.empty()) Print("The library is empty.\n");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NoisePrintRecord& r = records[i];
    Print("{} {:<31}  {:>6} Hz  {:>2} bits  {:<6}  {}\n", static_cast<int>(i) == selected ? '*' : ' ', r.name,
          r.samplesPerSec, r.bitsPerSample, Channels(r.channels),
          FormatTime(static_cast<std::int64_t>(r.blockLast) - r.blockFirst + 1, r.samplesPerSec));
  }
  // A current NoisePrint whose index is -1, whether it was never in the library or Reconcile
  // dropped its claim, is named separately.
  if (current.HasNoisePrint() && selected < 0) Print("Current: {} (not in the library)\n", current.Name());
  return kExitOk;
}

int RunShow(ShellContext& context, const NoisePrintOptions& o) {
  UserInterface& ui = context.ui;
  const std::string folder = Folder(ui);
  if (folder.empty()) return kExitFailure;
  CurrentNoisePrint current;
  current.Load(folder, &ui);
  // Without a name only the current NoisePrint is read; the library is not loaded at all.
  if (o.name.empty()) {
    if (!current.HasNoisePrint()) {
      ui.Error(text::kNoisePrintNotSelected);
      return kExitFailure;
    }
    if (context.json) {
      Print("{}\n", Json(current.Record(), true, current.SelectedIndex()));
    } else {
      Describe(current.Record(), folder);
    }
    return kExitOk;
  }
  NoisePrintLibrary library(folder);
  if (!LoadLibrary(library, ui)) return kExitFailure;
  // Reconciling first makes the current flag below compare index against a claim that has been
  // checked against this library.
  Reconcile(library, current);
  const int index = FindOrSay(library, o.name, ui);
  if (index < 0) return kExitFailure;
  const NoisePrintRecord& record = library.Records()[static_cast<std::size_t>(index)];
  if (context.json) {
    Print("{}\n", Json(record, current.HasNoisePrint() && current.SelectedIndex() == index, index));
  } else {
    Describe(record, folder);
  }
  return kExitOk;
}

// The three library changes RunChange can apply.
enum class Change { Rename, Remove, Select };

// Changes are given the current NoisePrint too, since renaming or removing an entry can change
// what it claims; remove, for example, hands the current role to the next entry.
int RunChange(ShellContext& context, const NoisePrintOptions& o, Change change) {
  UserInterface& ui = context.ui;
  const std::string folder = Folder(ui);
  if (folder.empty()) return kExitFailure;
  NoisePrintLibrary library(folder);
  StoreLock lock;
  if (!LockLibrary(library, lock, ui)) return kExitFailure;
  CurrentNoisePrint current;
  if (!LoadLibraryAndCurrent(folder, library, current, ui, DamagedLibrary::SetAside)) return kExitFailure;
  const int index = FindOrSay(library, o.name, ui);
  if (index < 0) return kExitFailure;
  bool done = false;
  // Only Select leaves the library file untouched, so only Select skips saving the library.
  bool libraryChanged = true;
  switch (change) {
    case Change::Rename:
      done = library.Rename(index, o.newName, current, ui);
      break;
    case Change::Remove:
      done = library.Remove(index, current, ui);
      break;
    case Change::Select:
      done = library.Select(index, current, ui);
      libraryChanged = false;
      break;
  }
  if (!done) return kExitFailure;
  // The library is saved before the current NoisePrint; if that save fails, the function returns
  // and the current one is not saved.
  if (libraryChanged && !library.Save(ui)) return kExitFailure;
  if (!current.Save(folder, &ui)) return kExitFailure;
  if (change == Change::Select) ui.Information(fmt::format("Current NoisePrint: {}", current.Name()));
  return kExitOk;
}

}  // namespace

// The options live in a shared_ptr copied into each callback, so they outlive this function until
// parsing runs the callbacks. context is captured by reference and must outlive the parse.
void AddNoisePrintCommand(CLI::App& app, ShellContext& context) {
  auto o = std::make_shared<NoisePrintOptions>();
  CLI::App* noiseprint =
      app.add_subcommand("noiseprint", "Take NoisePrints for DeNoise and keep them in a library");
  // Exactly one of the subcommands below must be given.
  noiseprint->require_subcommand(1);
  noiseprint->footer(
      "A NoisePrint describes the noise of a recording, taken from a block that holds noise only (the lead-in of\n"
      "a side, a pause between tracks). DeNoise subtracts the current NoisePrint; it must come from a file of the\n"
      "same sampling frequency and resolution. The library holds up to 30 named NoisePrints in the program's\n"
      "data folder ($VELT_DATA_DIR, else ~/.local/share/velt) as vazivur.npl, with half-second audition\n"
      "samples N.nps beside it; the current NoisePrint is kept there too (vazivur.npc and 0.nps), so that later\n"
      "runs find it.\n"
      "Example: velt noiseprint take side-a.wav --block 0:2.5s --name \"Side A groove\"\n");

  CLI::App* take =
      noiseprint->add_subcommand("take", "Take a NoisePrint from a block of a soundfile and make it current");
  take->add_option("source", o->source,
                   "The soundfile (RIFF WAVE, 8-, 16-, 24- or 32-bit PCM or 32-bit float, mono or stereo)")
      ->required();
  take->add_option("--block", o->block, "The block of noise: START:END, END not included")->required();
  take->add_option("--name", o->name, "Also add it to the library under this name (at most 31 characters)");
  // Every --json flag writes to the same context.json, which the run functions read.
  take->add_flag("--json", context.json, "Print the NoisePrint as JSON");
  take->footer(
      "Positions are sample numbers (44100) or times (2.5, 1:02.5, 250ms); a time range is written 1:00..1:02.5.\n"
      "The block must hold at least 2048 samples; a block without noise to model (digital silence, a pure tone,\n"
      "a silent channel) is refused. When it spans half a second or more, its first half second is kept as the\n"
      "audition sample. Ctrl-C breaks off the analysis (exit 3) and leaves no current NoisePrint.\n"
      "Example: velt noiseprint take take.wav --block 0:3s --name \"Tape hiss\"");
  take->callback([&context, o] { context.exitCode = RunTake(context, *o); });

  CLI::App* list = noiseprint->add_subcommand("list", "List the library; * marks the current NoisePrint");
  list->add_flag("--json", context.json, "Print a JSON array, one object per NoisePrint");
  list->footer("Example: velt noiseprint list");
  list->callback([&context] { context.exitCode = RunList(context); });

  CLI::App* show = noiseprint->add_subcommand("show", "Show a NoisePrint of the library, or the current one");
  show->add_option("name", o->name, "Its name (letter case does not matter); none: the current NoisePrint");
  show->add_flag("--json", context.json, "Print it as JSON, with the power of each model");
  show->footer("Example: velt noiseprint show \"Tape hiss\"");
  show->callback([&context, o] { context.exitCode = RunShow(context, *o); });

  CLI::App* rename = noiseprint->add_subcommand("rename", "Give a NoisePrint of the library another name");
  rename->add_option("name", o->name, "Its name now")->required();
  rename->add_option("new", o->newName, "The new name (not \"Anonymous\" or \"none\", not taken)")
      ->required();
  rename->footer("Example: velt noiseprint rename \"Tape hiss\" \"Reel 3 hiss\"");
  rename->callback([&context, o] { context.exitCode = RunChange(context, *o, Change::Rename); });

  CLI::App* remove =
      noiseprint->add_subcommand("remove", "Remove a NoisePrint and its audition sample from the library");
  remove->add_option("name", o->name, "Its name")->required();
  remove->footer(
      "There is no question. When it was the current NoisePrint, the one that takes its place in the list\n"
      "becomes current (none after the last one).\n"
      "Example: velt noiseprint remove \"Reel 3 hiss\"");
  remove->callback([&context, o] { context.exitCode = RunChange(context, *o, Change::Remove); });

  CLI::App* select = noiseprint->add_subcommand("select", "Make a NoisePrint of the library the current one");
  select->add_option("name", o->name, "Its name")->required();
  select->footer("Example: velt noiseprint select \"Side A groove\"");
  select->callback([&context, o] { context.exitCode = RunChange(context, *o, Change::Select); });
}

}  // namespace velt::shell
