/*
 * Registers the orlix subcommands on a CLI11 app and holds their actions. Each action that touches
 * a playlist loads it through Load, checks any entry number with CheckEntry, changes the document
 * and saves it, and reports failure through context.exitCode and the user interface rather than by
 * throwing. The CD actions (check, cue, toc, image, write) share one path: PrepareCd with a
 * CdFormatConversion turns the playlist into a plan, CompilePlan turns that plan into cue-sheet
 * lines and a compiled disc, and only then is a file written or cdrdao run. All subcommands fill
 * one shared Options object, so a field such as output or text serves several of them.
 */
#include "playlist/orlix_commands.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cdwriter/cdrdao_recorder.h"
#include "cdwriter/cue_compiler.h"
#include "cdwriter/disc_image.h"
#include "cdwriter/msf.h"
#include "cdwriter/toc_writer.h"
#include "cdwriter/track_reader.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "playlist/cd_format_conversion.h"
#include "playlist/cd_preparation.h"
#include "playlist/orlix_doc.h"
#include "playlist/playlist_texts.h"
#include "terminal/console.h"
#include "terminal/json.h"

namespace velt::orlix {

namespace {

// printf-style templates filled through fmt::sprintf; the order of the arguments at each use must
// match their placeholders.
constexpr const char* kNoSuchEntry = "There is no entry %d in the playlist (it holds %d).";
constexpr const char* kAtTop = "Entry %d is at the top of the playlist already.";
constexpr const char* kAtBottom = "Entry %d is at the bottom of the playlist already.";
constexpr const char* kReplacePlaylist =
    "The playlist %s already exists. Do you want to replace it with an empty one?";
constexpr const char* kCanGoOnCd = "The playlist can be written to a CD: %d %s, %s of disc time.";
constexpr const char* kWrote = "Wrote %s.";
constexpr const char* kConverted = "Converted into CD format for the disc: %s (kept beside the TOC).";
constexpr const char* kTitleForOneFile = "--title names one soundfile; add the others without it.";
constexpr const char* kCannotPlaceCopy = "The CD-format copy %s cannot be written: %s.";
constexpr const char* kCueNamesCachedCopy =
    "Entry %d (%s) is not in CD format: its FILE line names the CD-format copy kept in the cache, %s.";
constexpr const char* kCueNamesSource =
    "Entry %d is not in CD format and no converted copy is kept: its FILE line names the soundfile "
    "itself, %s, which has to be converted before a disc is written from this cue sheet.";
constexpr const char* kNoScratchFolder = "No private folder for the TOC can be made in %s: %s.";
constexpr const char* kCreated = "Created the empty playlist %s.";
constexpr const char* kAdded = "Added %d %s to %s; it holds %d now.";
constexpr const char* kRemoved = "Removed entry %d (%s) from %s; the soundfile stays on disk.";
constexpr const char* kMoved = "Moved entry %d (%s) %s: it is entry %d now.";
constexpr const char* kTitled = "Entry %d is titled \"%s\" now.";
constexpr const char* kGapSet = "The gap after entry %d is %s s now.";

// Done maps to success and BrokenOff to the interrupted status; every other status, present or
// added later, maps to a failure.
int ExitFor(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return kExitOk;
    case RunStatus::BrokenOff:
      return kExitInterrupted;
    default:
      return kExitFailure;
  }
}

// Swaps or drops the extension: "concert.orx" with ".toc" gives "concert.toc", and with an empty
// extension gives "concert".
std::string Replace(const std::string& path, const std::string& extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

// Everything an action on a playlist file does first: load it (which refreshes it) or report why not.
struct Loaded {
  // Null after a failed load; the bool conversion lets callers write "if (!doc) return".
  std::unique_ptr<COrlixDoc> doc;
  explicit operator bool() const { return doc != nullptr; }
  COrlixDoc* operator->() const { return doc.get(); }
};

// The exit code is set here on failure, so a caller that sees an empty Loaded only has to return.
Loaded Load(OrlixContext& context, const std::string& path) {
  Loaded loaded{std::make_unique<COrlixDoc>(context.ui)};
  if (!loaded.doc->Open(path)) {
    context.exitCode = kExitFailure;
    loaded.doc.reset();
  }
  return loaded;
}

// The document's own Save decides success; only the exit code is added here.
bool Save(OrlixContext& context, COrlixDoc& doc, const std::string& path) {
  if (doc.Save(path)) return true;
  context.exitCode = kExitFailure;
  return false;
}

// A 1-based entry number from the command line, checked against the list.
bool CheckEntry(OrlixContext& context, const COrlixDoc& doc, int number) {
  // Numbers are 1-based as the list shows them: with three entries, 0 and 4 are refused and the
  // message names the count.
  if (number >= 1 && number <= doc.Count()) return true;
  context.ui.Error(fmt::sprintf(kNoSuchEntry, number, doc.Count()));
  context.exitCode = kExitFailure;
  return false;
}

// The plural is chosen by count, so an empty list reads "0 soundfiles".
void PrintList(const COrlixDoc& doc, const std::string& path) {
  Print("{} (folder {})\n", path, doc.Directory());
  for (int i = 0; i < doc.Count(); ++i) {
    const CWaveFileInfo& e = doc.Entry(i);
    Print("{}   gap {:4.1f} s   {}\n", doc.ListLine(i), e.gap, e.path);
  }
  const std::int64_t total = doc.TotalSeconds();
  Print("{} soundfile{}, {} playing time, {} bytes\n", doc.Count(), doc.Count() == 1 ? "" : "s",
        PlayingTimeText(total), doc.TotalBytes());
}

// Strings go through JsonString and numbers are written as they are; the doubled braces are fmt's
// way of writing literal braces.
void PrintListJson(const COrlixDoc& doc, const std::string& path) {
  std::vector<std::string> entries;
  for (int i = 0; i < doc.Count(); ++i) {
    const CWaveFileInfo& e = doc.Entry(i);
    entries.push_back(fmt::format(
        "{{\"number\":{},\"title\":{},\"path\":{},\"seconds\":{},\"bytes\":{},\"gap\":{},\"line\":{}}}",
        i + 1, JsonString(e.title), JsonString(e.path), e.seconds, e.bytes, e.gap,
        JsonString(doc.ListLine(i))));
  }
  Print("{{\"file\":{},\"directory\":{},\"entries\":[{}],\"totalSeconds\":{},\"totalBytes\":{}}}\n",
        JsonString(path), JsonString(doc.Directory()), fmt::join(entries, ","), doc.TotalSeconds(),
        doc.TotalBytes());
}

// The checks before writing and the compiled cue sheet.
struct Compiled {
  // The plan keeps the tracks and the converted copies the later steps need.
  CdPlan plan;
  cd::CompiledDisc disc;
  // The cue-sheet text handed to the compiler, kept so the cue action can print it.
  std::vector<std::string> lines;
};

// Entries that are not in CD format go on the disc as converted copies, taken from the cache so that
// each source is converted once (cd_format_conversion.h).
std::optional<CdPlan> PreparePlaylist(OrlixContext& context, const COrlixDoc& doc,
                                      CdFormatConversion& conversion) {
  // Finish is called whether or not the preparation succeeded, so the terminal's stage display is
  // always closed.
  TerminalStages stages(context.quiet);
  std::optional<CdPlan> plan = PrepareCd(doc, context.ui, &conversion, &stages);
  stages.Finish();
  if (!plan) context.exitCode = kExitFailure;
  return plan;
}

// Takes the plan by value so the caller can move it in; all tracks' lines are gathered first and
// compiled at once, and a compiler error is shown as its text with a failure exit.
std::optional<Compiled> CompilePlan(OrlixContext& context, CdPlan plan) {
  Compiled compiled{std::move(plan), {}, {}};
  for (const cd::CueTrack& track : compiled.plan.tracks) {
    for (std::string& line : cd::CueSheetLines(track))
      compiled.lines.push_back(std::move(line));
  }
  cd::CueError error;
  if (!cd::CompileCueSheet(compiled.lines, compiled.disc, error)) {
    context.ui.Error(error.Text());
    context.exitCode = kExitFailure;
    return std::nullopt;
  }
  return compiled;
}

std::optional<Compiled> CompilePlaylist(OrlixContext& context, const COrlixDoc& doc,
                                        CdFormatConversion& conversion) {
  std::optional<CdPlan> plan = PreparePlaylist(context, doc, conversion);
  if (!plan) return std::nullopt;
  return CompilePlan(context, std::move(*plan));
}

// A private folder of this run's (mkdtemp, 0700) for the TOC handed to cdrdao, removed with everything
// in it when the action is over.
class ScratchFolder {
 public:
  // mkdtemp fills the X's in place in the string's own buffer; on failure path_ stays empty and
  // errno is left for the caller, which reads it at once.
  ScratchFolder() {
    std::string pattern = TemporaryFolder::Standard().Path() + "/orlix-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // The error_code form keeps the destructor from throwing when removal fails.
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // Empty when no folder could be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Copies a converted soundfile from the cache to destination: written under a name of its own created
// exclusively, then renamed into place, so that a link planted under the destination's name is
// replaced and never written through, and an interrupted copy never stands under that name.
bool PlaceCopy(const std::string& cached, const std::string& destination, UserInterface& ui) {
  // O_NOFOLLOW refuses a cache name that is a link; when this open fails the loop below never runs
  // and ok starts false.
  const int in = ::open(cached.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::string part;
  int out = -1;
  for (int attempt = 0; in >= 0 && out < 0 && attempt < 100; ++attempt) {
    // Names run from attempt 0 to 99; a name already there is skipped and any other error ends the
    // search.
    part = fmt::format("{}.part-{}-{}", destination, ::getpid(), attempt);
    out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0 && errno != EEXIST) break;
  }
  bool ok = in >= 0 && out >= 0;
  // Copied through a 1 MiB buffer.
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried, not taken as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file ends the copy successfully; a read error ends it as a failure.
      ok = got == 0;
      break;
    }
    // write may take only part of a buffer, so this repeats until every byte read is written; a
    // write that takes nothing counts as a failure.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      done += std::max<ssize_t>(put, 0);
    }
  }
  // Saved before the closes, which may change errno, so the message can name the error that
  // stopped the copy.
  const int reason = errno;
  if (in >= 0) ::close(in);
  // A failing close of the written file counts as a failed copy, since its data may not have
  // reached the disk.
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (ok && std::rename(part.c_str(), destination.c_str()) == 0) return true;
  // Only a part file this call created is removed; when no name could be made, part names one it
  // never opened.
  if (out >= 0) ::unlink(part.c_str());
  // When the copy itself succeeded the failure came from rename, whose errno is still current;
  // otherwise the saved reason is used.
  ui.Error(fmt::sprintf(kCannotPlaceCopy, destination, std::strerror(ok ? errno : reason)));
  return false;
}

// ---- the actions ----

struct Options {
  std::string playlist;
  std::vector<std::string> files;
  std::string title;
  int number = 0;
  std::string text;
  bool json = false;
  bool yes = false;
  std::string output;
  cd::RecorderOptions recorder;
  std::string source;
  std::vector<int> tracks;
  bool fast = false;
};

CLI::App* Action(CLI::App& app, const char* name, const char* description, const char* footer) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->footer(footer);
  return sub;
}

void AddPlaylistOption(CLI::App* sub, Options& o) {
  sub->add_option("playlist", o.playlist, "The playlist file (.orx)")->required();
}

void AddEntryOption(CLI::App* sub, Options& o) {
  sub->add_option("entry", o.number, "The entry's number as the list shows it (1 is the first)")->required();
}

}  // namespace

void AddOrlixCommands(CLI::App& app, OrlixContext& context) {
  // Shared by every callback, which copies the pointer, so the options outlive this function; the
  // context must outlive the app.
  auto o = std::make_shared<Options>();
  OrlixContext* c = &context;

  CLI::App* create = Action(app, "new", "Create an empty playlist",
                            "The playlist's folder is the working folder; a name without an extension gets\n"
                            ".orx, and without a name the playlist is NewList.orx. An existing file is\n"
                            "replaced only when you say so (--yes answers Yes).\n"
                            "Example: orlix new concert.orx");
  // Optional here, unlike the other actions, because an empty name falls back to the default
  // playlist.
  create->add_option("playlist", o->playlist, "The playlist file (.orx)");
  create->add_flag("-y,--yes", o->yes, "Replace an existing playlist without asking");
  create->callback([c, o] {
    // Set before any question, so AskYes already sees --yes.
    c->ui.SetAssumeYes(o->yes);
    if (o->playlist.empty()) o->playlist = text::kDefaultPlaylistName;
    // Only a name with no extension gets one: "concert" becomes "concert.orx", while "concert.txt"
    // is kept as it is.
    if (!std::filesystem::path(o->playlist).has_extension()) o->playlist += text::kPlaylistExtension;
    if (std::filesystem::exists(o->playlist) &&
        !AskYes(c->ui, "new.replace", fmt::sprintf(kReplacePlaylist, o->playlist))) {
      // Declining is a cancellation, not a failure, and nothing is written.
      c->exitCode = kExitCancelled;
      return;
    }
    // A new document holds no entries, so saving it writes an empty playlist.
    COrlixDoc doc(c->ui);
    if (Save(*c, doc, o->playlist)) c->ui.Information(fmt::sprintf(kCreated, o->playlist));
  });

  CLI::App* open =
      Action(app, "open", "Open a playlist: check every soundfile, show the list and save it",
             "Soundfiles that are gone or no longer soundfiles are removed from the list with a\n"
             "message; the others get their playing time and size anew, and the list is saved.\n"
             "Example: orlix open concert.orx");
  AddPlaylistOption(open, *o);
  open->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    PrintList(*doc.doc, o->playlist);
    // Saved after printing, so the file holds the refreshed entries the list showed.
    Save(*c, *doc.doc, o->playlist);
  });

  CLI::App* show = Action(app, "show", "Show a playlist: number, title, playing time (m:ss), gap and file",
                          "Titles are shown whole. The file is not changed; soundfiles that are gone are\n"
                          "reported and left out.\n"
                          "Example: orlix show concert.orx --json");
  AddPlaylistOption(show, *o);
  show->add_flag("--json", o->json, "Print one JSON object, for scripts");
  // Loads and prints only; show never saves, so the file is unchanged.
  show->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    if (o->json) {
      PrintListJson(*doc.doc, o->playlist);
    } else {
      PrintList(*doc.doc, o->playlist);
    }
  });

  CLI::App* add =
      Action(app, "add", "Add soundfiles at the end of a playlist",
             "Each file must open as a soundfile (RIFF WAVE PCM); its title is its file name\n"
             "without the folder unless --title gives one, its gap 2.0 seconds. Files that do not open are\n"
             "reported and left out; the others are added.\n"
             "Example: orlix add concert.orx side-a.wav side-b.wav\n"
             "         orlix add concert.orx encore.wav --title \"Encore\"");
  AddPlaylistOption(add, *o);
  add->add_option("files", o->files, "Soundfiles")->required();
  add->add_option("-t,--title", o->title, "The title of the (one) soundfile added");
  add->callback([c, o] {
    // Checked before the playlist is loaded, so a misused --title touches no file.
    if (!o->title.empty() && o->files.size() != 1) {
      c->ui.Error(kTitleForOneFile);
      c->exitCode = kExitUsage;
      return;
    }
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    int added = 0;
    for (const std::string& file : o->files) {
      // A file that cannot be added marks the run as failed but does not stop the others from
      // being added and saved.
      if (doc->AddFile(file, o->title) < 0) {
        c->exitCode = kExitFailure;
      } else {
        ++added;
      }
    }
    // The count message appears only when something was added.
    if (Save(*c, *doc.doc, o->playlist) && added > 0) {
      c->ui.Information(
          fmt::sprintf(kAdded, added, added == 1 ? "soundfile" : "soundfiles", o->playlist, doc->Count()));
    }
  });

  CLI::App* remove = Action(app, "remove", "Remove an entry from a playlist",
                            "The soundfile itself stays on disk.\n"
                            "Example: orlix remove concert.orx 3");
  AddPlaylistOption(remove, *o);
  AddEntryOption(remove, *o);
  remove->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc || !CheckEntry(*c, *doc.doc, o->number)) return;
    // Taken before the removal, after which that index holds another entry or none.
    const std::string title = doc->Title(o->number - 1);
    doc->Remove(o->number - 1);
    if (Save(*c, *doc.doc, o->playlist))
      c->ui.Information(fmt::sprintf(kRemoved, o->number, title, o->playlist));
  });

  // Builds both "up" and "down" from the same code; up is copied into each callback.
  for (const bool up : {true, false}) {
    CLI::App* move =
        Action(app, up ? "up" : "down", up ? "Move an entry one place up" : "Move an entry one place down",
               up ? "The entry changes places with the one before it, with its title and gap.\n"
                    "Example: orlix up concert.orx 2"
                  : "The entry changes places with the one after it, with its title and gap.\n"
                    "Example: orlix down concert.orx 1");
    AddPlaylistOption(move, *o);
    AddEntryOption(move, *o);
    move->callback([c, o, up] {
      Loaded doc = Load(*c, o->playlist);
      if (!doc || !CheckEntry(*c, *doc.doc, o->number)) return;
      const int i = o->number - 1;
      // The neighbour to swap with: entry 1 moved up gives -1 and the last entry moved down gives
      // Count, and both are refused.
      const int j = up ? i - 1 : i + 1;
      if (j < 0 || j >= doc->Count()) {
        c->ui.Error(fmt::sprintf(up ? kAtTop : kAtBottom, o->number));
        c->exitCode = kExitFailure;
        return;
      }
      doc->Swap(i, j);
      if (Save(*c, *doc.doc, o->playlist)) {
        // After the swap the moved entry sits at j, so Title(j) is its title and j + 1 its new
        // number.
        c->ui.Information(fmt::sprintf(kMoved, o->number, doc->Title(j), up ? "up" : "down", j + 1));
      }
    });
  }

  CLI::App* title = Action(app, "title", "Give an entry a title",
                           "Only the title changes; the list shows it whole.\n"
                           "Example: orlix title concert.orx 1 \"Overture\"");
  AddPlaylistOption(title, *o);
  AddEntryOption(title, *o);
  title->add_option("title", o->text, "The new title")->required();
  title->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc || !CheckEntry(*c, *doc.doc, o->number)) return;
    doc->Rename(o->number - 1, o->text);
    if (Save(*c, *doc.doc, o->playlist)) c->ui.Information(fmt::sprintf(kTitled, o->number, o->text));
  });

  CLI::App* gap = Action(app, "gap", "Set the pause after an entry on a CD, in seconds (0 to 30)",
                         "The gap of an entry becomes the pause (pregap) before the next track, rounded to\n"
                         "the CD's 1/75 second; the gap of the last entry is not used. Default 2.0.\n"
                         "Example: orlix gap concert.orx 1 0.5");
  AddPlaylistOption(gap, *o);
  AddEntryOption(gap, *o);
  gap->add_option("seconds", o->text, "A decimal number from 0 to 30")->required();
  gap->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc || !CheckEntry(*c, *doc.doc, o->number)) return;
    // A refused value leaves the document unsaved and ends with the usage status.
    if (!doc->SetGapText(o->number - 1, o->text)) {
      // The gap given is not a gap: the command line was wrong, as with any other refused value.
      c->exitCode = kExitUsage;
      return;
    }
    if (Save(*c, *doc.doc, o->playlist)) {
      // Reports the gap as stored after the change, to one decimal.
      c->ui.Information(
          fmt::sprintf(kGapSet, o->number, fmt::format("{:.1f}", doc->Entry(o->number - 1).gap)));
    }
  });

  CLI::App* check =
      Action(app, "check", "Check that a playlist can be written to a CD",
             "In this order: the list is not empty; every soundfile can be read (one that is not\n"
             "in CD format, 44100 Hz 16-bit stereo, is converted into a CD-format copy);\n"
             "every one plays at least 4 seconds; at most 99 of them. A disc longer than\n"
             "74 minutes is warned about but allowed.\n"
             "Example: orlix check concert.orx");
  AddPlaylistOption(check, *o);
  check->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    // Lives until the callback ends; copies made in a fallback folder are removed then.
    CdFormatConversion conversion(c->ui, DefaultCdCacheFolder());
    const std::optional<Compiled> compiled = CompilePlaylist(*c, *doc.doc, conversion);
    if (!compiled) return;
    // Disc frames are narrowed to int before being turned into minutes, seconds and frames.
    const std::string time = cd::FormatMsf(cd::FramesToMsf(static_cast<int>(compiled->plan.discFrames)));
    c->ui.Information(fmt::sprintf(kCanGoOnCd, compiled->disc.trackCount,
                                   compiled->disc.trackCount == 1 ? "track" : "tracks", time));
  });

  CLI::App* cue =
      Action(app, "cue", "Print the cue sheet of a playlist and its compiled cue points",
             "The lines are those handed to the cue-sheet compiler (FILE, TRACK, PREGAP, INDEX);\n"
             "the points are where each track's index 0 (pause) and index 1 start on the disc,\n"
             "as MM:SS:FF disc time, and the lead-out (track 170).\n"
             "Example: orlix cue concert.orx");
  AddPlaylistOption(cue, *o);
  cue->add_flag("--json", o->json, "Print one JSON object with the lines, points and files");
  cue->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    CdFormatConversion conversion(c->ui, DefaultCdCacheFolder());
    std::optional<Compiled> compiled = CompilePlaylist(*c, *doc.doc, conversion);
    if (!compiled) return;
    // The copies are named only when they outlive this command; otherwise the sources are, and which
    // one a FILE line names is said for every converted entry.
    if (!conversion.Keeps()) {
      std::vector<cd::CueTrack> tracks = compiled->plan.tracks;
      for (const ConvertedEntry& copy : compiled->plan.copies)
        tracks[static_cast<std::size_t>(copy.number - 1)].path = copy.source;
      // Lines are rebuilt from the changed tracks, not edited, so every FILE line follows the new
      // paths.
      compiled->lines.clear();
      for (const cd::CueTrack& track : tracks) {
        for (std::string& line : cd::CueSheetLines(track))
          compiled->lines.push_back(std::move(line));
      }
      for (cd::CueFileEntry& f : compiled->disc.files) {
        for (const ConvertedEntry& copy : compiled->plan.copies) {
          // Only file names equal to a copy's path are changed; the compiled points and lengths
          // stay as compiled from the copies.
          if (f.name == copy.copy) f.name = copy.source;
        }
      }
    }
    // Every converted entry gets a warning, naming either the cached copy or the source that still
    // needs converting.
    for (const ConvertedEntry& copy : compiled->plan.copies) {
      c->ui.Warning(conversion.Keeps()
                        ? fmt::sprintf(kCueNamesCachedCopy, copy.number, copy.source, copy.copy)
                        : fmt::sprintf(kCueNamesSource, copy.number, copy.source));
    }
    const cd::CompiledDisc& disc = compiled->disc;
    // The JSON form replaces the plain output entirely; the return keeps both from printing.
    if (o->json) {
      std::vector<std::string> lines, points, files;
      for (const std::string& line : compiled->lines)
        lines.push_back(JsonString(line));
      for (const cd::CuePoint& p : disc.points) {
        points.push_back(fmt::format("{{\"track\":{},\"index\":{},\"address\":{},\"msf\":{}}}", p.track,
                                     p.index, p.address,
                                     JsonString(cd::FormatMsf(cd::AddressToMsf(p.address)))));
      }
      for (const cd::CueFileEntry& f : disc.files) {
        files.push_back(fmt::format("{{\"name\":{},\"dataLength\":{},\"dataOffset\":{}}}", JsonString(f.name),
                                    f.dataLength, f.dataOffset));
      }
      Print("{{\"lines\":[{}],\"points\":[{}],\"files\":[{}],\"tracks\":{},\"endAddress\":{}}}\n",
            fmt::join(lines, ","), fmt::join(points, ","), fmt::join(files, ","), disc.trackCount,
            disc.endAddress);
      return;
    }
    for (const std::string& line : compiled->lines)
      Print("{}\n", line);
    Print("\n");
    for (const cd::CuePoint& p : disc.points) {
      // Each point's address is shown as disc time through AddressToMsf.
      Print("track {:3} index {:02}  {}\n", p.track, p.index, cd::FormatMsf(cd::AddressToMsf(p.address)));
    }
  });

  CLI::App* toc = Action(app, "toc", "Write the playlist as a cdrdao TOC file",
                         "One TRACK AUDIO per entry with its pause (PREGAP) and its soundfile; check it\n"
                         "with `cdrdao toc-info FILE`, burn it with `cdrdao write FILE` (or `orlix write`).\n"
                         "Soundfiles whose names do not end in .wav are given to cdrdao through links\n"
                         "beside the TOC. The default name is the playlist's with .toc.\n"
                         "Example: orlix toc concert.orx concert.toc");
  AddPlaylistOption(toc, *o);
  toc->add_option("destination", o->output, "The TOC file to write");
  toc->add_option("-o,--output", o->output, "The same as DESTINATION");
  toc->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    // Copies converted into CD format must outlive this run: they go beside the TOC that names them.
    const std::string path = o->output.empty() ? Replace(o->playlist, ".toc") : o->output;
    const std::filesystem::path tocPath(path);
    // A bare file name has no parent, so its copies go in the working folder.
    const std::string tocFolder = tocPath.has_parent_path() ? tocPath.parent_path().string() : ".";
    CdFormatConversion conversion(c->ui, DefaultCdCacheFolder());
    std::optional<CdPlan> plan = PreparePlaylist(*c, *doc.doc, conversion);
    if (!plan) return;
    std::vector<std::string> placed;
    for (const ConvertedEntry& copy : plan->copies) {
      // Named after the TOC and the entry's two-digit number: for concert.toc in the working
      // folder, entry 3 becomes "./concert-03.wav".
      const std::string beside =
          fmt::format("{}/{}-{:02}.wav", tocFolder, tocPath.stem().string(), copy.number);
      // A failed copy stops before any TOC is written; copies placed before it stay beside where
      // the TOC would be.
      if (!PlaceCopy(copy.copy, beside, c->ui)) {
        c->exitCode = kExitFailure;
        return;
      }
      // The track names the placed copy, not the cache entry, before compiling, so the TOC never
      // points into the cache.
      plan->tracks[static_cast<std::size_t>(copy.number - 1)].path = beside;
      placed.push_back(beside);
    }
    const std::optional<Compiled> compiled = CompilePlan(*c, std::move(*plan));
    if (!compiled) return;
    // Copies are announced only once the compilation has succeeded.
    for (const std::string& copy : placed)
      c->ui.Information(fmt::sprintf(kConverted, copy));
    if (!cd::WriteToc(compiled->disc, path, c->ui)) {
      c->exitCode = kExitFailure;
      return;
    }
    c->ui.Information(fmt::sprintf(kWrote, path));
  });

  CLI::App* image =
      Action(app, "image", "Write the playlist as a BIN/CUE disc image",
             "The BIN holds the whole disc (2352-byte frames, little-endian, pauses as silence);\n"
             "the CUE gives each track's INDEX 00 and INDEX 01. cd-paranoia, libcdio, cdrdao\n"
             "and `orlix read-track` read the pair like a disc. NAME, NAME.bin or NAME.cue give\n"
             "NAME.bin and NAME.cue; the default is the playlist's name.\n"
             "Example: orlix image concert.orx /tmp/concert");
  AddPlaylistOption(image, *o);
  image->add_option("destination", o->output, "The image's name");
  image->add_option("-o,--output", o->output, "The same as DESTINATION");
  image->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    CdFormatConversion conversion(c->ui, DefaultCdCacheFolder());
    const std::optional<Compiled> compiled = CompilePlaylist(*c, *doc.doc, conversion);
    if (!compiled) return;
    const cd::DiscImagePaths paths =
        cd::ImagePathsFor(o->output.empty() ? Replace(o->playlist, "") : o->output);
    BreakScope breakScope;
    TerminalStages progress(c->quiet);
    progress.Stage("Writing " + paths.bin);
    const RunStatus status = cd::WriteDiscImage(compiled->disc, paths, c->ui, progress);
    progress.Finish();
    // The exit code follows the write's status; the success message appears only when it is Done.
    c->exitCode = ExitFor(status);
    if (status == RunStatus::Done) c->ui.Information(fmt::sprintf(kWrote, paths.bin + " + " + paths.cue));
  });

  CLI::App* write =
      Action(app, "write", "Write the playlist to a CD-R, disc at once, with cdrdao",
             "The playlist is checked and compiled, written as a TOC to the temporary folder and\n"
             "handed to `cdrdao write`. Without --device cdrdao looks for the recorder itself.\n"
             "Ctrl-C stops cdrdao the way that leaves the recorder usable (exit status 3).\n"
             "Example: orlix write concert.orx --device /dev/sr0 --speed 8\n"
             "         orlix write concert.orx --simulate");
  AddPlaylistOption(write, *o);
  write->add_option("--device", o->recorder.device, "The recorder, e.g. /dev/sr0 or 0,6,0");
  write->add_option("--speed", o->recorder.speed, "Writing speed (1 = 150 kB/s)")->check(CLI::Range(1, 99));
  write->add_flag("--simulate", o->recorder.simulate, "Go through the whole write with the laser off");
  write->add_flag("--eject", o->recorder.eject, "Eject the disc afterwards");
  write->add_option("--cdrdao", o->recorder.program, "The cdrdao program to run")->capture_default_str();
  write->callback([c, o] {
    Loaded doc = Load(*c, o->playlist);
    if (!doc) return;
    CdFormatConversion conversion(c->ui, DefaultCdCacheFolder());
    const std::optional<Compiled> compiled = CompilePlaylist(*c, *doc.doc, conversion);
    if (!compiled) return;
    // Made only after the checks and compilation pass, so a failing playlist leaves no folder; it
    // and the TOC are removed when the callback ends, after cdrdao has returned.
    const ScratchFolder scratch;
    if (scratch.Path().empty()) {
      // errno still holds mkdtemp's reason, since nothing runs between the constructor and this
      // check.
      c->ui.Error(fmt::sprintf(kNoScratchFolder, TemporaryFolder::Standard().Path(), std::strerror(errno)));
      c->exitCode = kExitFailure;
      return;
    }
    const std::string tocPath = scratch.Path() + "/disc.toc";
    // A TOC that cannot be written ends with a failure and cdrdao is never started.
    if (cd::WriteToc(compiled->disc, tocPath, c->ui)) {
      BreakScope breakScope;
      TerminalStages progress(c->quiet);
      c->exitCode = ExitFor(cd::WriteWithCdrdao(tocPath, o->recorder, c->ui, progress));
      progress.Finish();
    } else {
      c->exitCode = kExitFailure;
    }
  });

  CLI::App* read =
      Action(app, "read-track", "Read audio tracks of a CD or a disc image into soundfiles",
             "Each track becomes BASENN.wav (CD format, NN the two-digit track number), read\n"
             "with full paranoia (verified, overlapping reads). SOURCE is a drive (/dev/sr0) or\n"
             "a BIN/CUE image (the .cue); without it the first drive found is read. Without\n"
             "track numbers every audio track is read. Existing\n"
             "files are replaced only when you say so (--yes).\n"
             "Example: orlix read-track take --source concert.cue 2 3\n"
             "         orlix read-track /music/side --source /dev/sr0");
  read->add_option("base", o->output, "The soundfiles' base name")->required();
  read->add_option("tracks", o->tracks, "Track numbers (default: all audio tracks)")
      ->check(CLI::Range(1, 99));
  read->add_option("-s,--source", o->source, "The drive or disc image");
  read->add_flag("--fast", o->fast, "Read without paranoia's verification");
  read->add_flag("-y,--yes", o->yes, "Replace existing soundfiles without asking");
  read->callback([c, o] {
    // Set before reading so any replace question is already answered by --yes.
    c->ui.SetAssumeYes(o->yes);
    cd::ReadOptions options;
    options.source = o->source;
    options.tracks = o->tracks;
    options.baseName = o->output;
    // --fast switches paranoia's verification off.
    options.paranoia = !o->fast;
    BreakScope breakScope;
    TerminalStages progress(c->quiet);
    std::vector<std::string> written;
    const RunStatus status = cd::ReadTracks(options, c->ui, progress, &written);
    progress.Finish();
    c->exitCode = ExitFor(status);
    // Every file written is reported, even when the reading stopped early or failed.
    for (const std::string& file : written)
      c->ui.Information(fmt::sprintf(kWrote, file));
    // A declined replacement turns an otherwise successful run into a cancelled one; a failed or
    // interrupted run keeps its own code.
    if (status == RunStatus::Done && c->ui.Declined()) c->exitCode = kExitCancelled;
  });
}

}  // namespace velt::orlix
