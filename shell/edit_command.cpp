/*
 * Registers the velt edit subcommands and runs them against the state folder's paste buffer and
 * undo records. Copy, cut, the three pastes and undo all go through RunEdit, which checks the
 * options, loads and locks the file's FileUndoRecord, and hands both the record and a PasteBuffer
 * to a FileEditor. The record is the editor's keeper, so each edit updates the saved undo state as
 * it runs. Backup and restore-backup go through RunBackup, which works on the whole-file undo
 * copy, and save-buffer goes through RunSaveBuffer. Each subcommand owns an EditOptions that the
 * parser fills and its callback reads.
 */
#include "shell/edit_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "core/detection_file.h"
#include "core/edit_file.h"
#include "core/format_time.h"
#include "core/wave_file.h"
#include "run/run_texts.h"
#include "shell/edit_state.h"
#include "shell/tool_command.h"
#include "shell/watched_progress.h"
#include "soundtree/objections.h"
#include "terminal/positions.h"
#include "terminal/terminal_observer.h"

namespace velt::shell {

namespace {

// Shown when a paste finds no data of the kind it needs, soundfile or detection, and by
// save-buffer.
constexpr const char* kBufferEmpty =
    "The paste buffer is empty: copy or cut a block first (velt edit copy FILE --range START:END).";
// These texts are pointers rather than literals, so each use wraps them in fmt::runtime.
constexpr const char* kNeedsBlock = "{} needs a block: give it with --range START:END.";
constexpr const char* kNothingToUndo = "There is no edit of {} to undo.";
// Shown for UndoResult::FileChanged: the file's size or modification time no longer match what the
// record holds.
constexpr const char* kChangedSince =
    "{} has changed since Velt last edited it (its size or modification time differ), so the undo copy no "
    "longer fits it; nothing was undone.";

// Adds to the shared editing options: --at for the pastes, --det to edit the detection file, and
// --replace for save-buffer.
struct EditOptions : EditingOptions {
  std::string at;
  bool detection = false;
  bool replace = false;
};

// The sampling rate for positions given as times: the soundfile's (the one beside a detection file).
std::int64_t RateFor(const std::string& soundfile) {
  // Problems are kept quiet here, so an unreadable file only gives a rate of 0 and the later open
  // reports it. With --det the rate still comes from the soundfile.
  WaveFile file;
  file.SetReportFileErrors(false);
  if (!file.Open(soundfile, kOpenRead)) return 0;
  return file.Header().samplesPerSec;
}

// A frame block with both ends included, unlike the END of --range.
struct Block {
  std::int64_t lo;
  std::int64_t hi;  // included
};

std::optional<Block> BlockOf(const EditOptions& o, UserInterface& ui) {
  std::string error;
  const auto range = ParseRange(o.range, RateFor(o.file), &error);
  if (!range) {
    ui.Error(fmt::format("--range {}: {}", o.range, error));
    return std::nullopt;
  }
  // ParseRange's end is excluded, so it becomes an included hi. For example, --range 100:200 gives
  // lo 100 and hi 199, which is 100 frames.
  return Block{range->start, range->end - 1};
}

enum class Action { Copy, Cut, PasteInsert, PasteOver, PasteFill, Undo };

// The progress caption, which is also put into the "needs a block" message.
const char* Caption(Action action) {
  switch (action) {
    case Action::Copy:
      return "Copy";
    case Action::Cut:
      return "Cut";
    case Action::PasteInsert:
      return "Paste insert";
    case Action::PasteOver:
      return "Paste over";
    case Action::PasteFill:
      return "Paste fill";
    case Action::Undo:
      return "Undo last edit";
  }
  return "";
}

// Checks the options first and only then touches the state folder. That order means a usage error
// never takes the record's lock.
int RunEdit(Action action, const EditOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  if (o.yes) ui.SetAssumeYes(true);
  // A negative --undo-buffer is rejected, except the "from setup" value, which is replaced by the
  // setup's size.
  const std::optional<std::int64_t> undoBuffer = CheckedUndoBuffer(o.undoBuffer, ui);
  if (!undoBuffer) return kExitUsage;
  // Only copy, cut and paste-fill act on a block. Paste-fill reports a missing block with the
  // shared "no block selected" text instead.
  const bool needsBlock = action == Action::Copy || action == Action::Cut || action == Action::PasteFill;
  if (needsBlock && o.range.empty()) {
    ui.Error(action == Action::PasteFill ? std::string(text::kNoBlockSelected)
                                         : fmt::format(fmt::runtime(kNeedsBlock), Caption(action)));
    return kExitUsage;
  }
  std::optional<Block> block;
  if (needsBlock) {
    block = BlockOf(o, ui);
    if (!block) return kExitUsage;
  }
  // Without --at, a paste goes to frame 0.
  std::int64_t cursor = 0;
  if (!o.at.empty()) {
    std::string error;
    const auto at = ParsePosition(o.at, RateFor(o.file), &error);
    if (!at) {
      ui.Error(fmt::format("--at {}: {}", o.at, error));
      return kExitUsage;
    }
    cursor = *at;
  }
  const std::string folder = StateFolder(ui);
  if (folder.empty()) return kExitFailure;
  // With --det, FILE still names the soundfile, and the file edited is the detection file derived
  // from it.
  const std::string path = o.detection ? DetectionFileName(o.file) : o.file;
  FileUndoRecord record;
  // Loading takes the record's lock and reads the saved undo state. The editor below changes that
  // state through the record.
  if (!record.Load(folder, path, o.detection, ui)) return kExitFailure;
  PasteBuffer buffer(folder + "/paste.wav", folder + "/paste.det");

  // No progress display is shown when the interface is quiet or JSON output is on.
  TerminalObserver observer(ui.Quiet() || context.json);
  WatchedProgress progress(observer.Begin(Caption(action)));
  FileEditor editor(path, o.detection, record.State(), ui,
                    {.undoBufferSize = *undoBuffer, .progress = &progress, .keeper = &record});
  // Closes the progress display and picks the exit status. A run stopped by Ctrl-C is reported as
  // interrupted, not as failed.
  const auto finish = [&](bool ok) {
    observer.End();
    if (ok) return kExitOk;
    return progress.Stopped() ? kExitInterrupted : kExitFailure;
  };

  // Undo needs no block, no length check and no paste buffer, so it is finished before any of
  // them.
  if (action == Action::Undo) {
    const UndoResult result = editor.UndoLastEdit();
    observer.End();
    switch (result) {
      case UndoResult::Done:
        ui.Information(fmt::format("Undid the last edit of {}.", path));
        return kExitOk;
      case UndoResult::NothingToUndo:
        ui.Error(fmt::format(fmt::runtime(kNothingToUndo), path));
        return kExitFailure;
      case UndoResult::FileChanged:
        ui.Error(fmt::format(fmt::runtime(kChangedSince), path));
        return kExitFailure;
      case UndoResult::Failed:
        return progress.Stopped() ? kExitInterrupted : kExitFailure;
    }
  }

  // Copy opens the file read-only; every other action opens it for writing. A negative length
  // means the open failed.
  const std::int64_t length = editor.Length(action == Action::Copy ? kOpenRead : kOpenReadWrite);
  if (length < 0) return finish(false);
  // The block must lie wholly inside the file. With length 1000, --range 900:1001 gives hi 1000
  // and is refused. Paste-fill skips this check, and the message shows END as hi+1.
  if (block && (block->lo < 0 || block->hi >= length) && action != Action::PasteFill) {
    ui.Error(fmt::format(fmt::runtime(text::kRangeOutside), block->lo, block->hi + 1, path, length));
    observer.End();
    return kExitUsage;
  }
  // Only copy and cut fill the buffer; the pastes need it to hold data of the kind being edited.
  if (action != Action::Copy && action != Action::Cut && !buffer.HoldsData(o.detection)) {
    ui.Error(kBufferEmpty);
    observer.End();
    return kExitFailure;
  }
  // When the soundfile cannot be read, positions in messages are shown as plain frame counts
  // rather than times.
  const std::int64_t rate = RateFor(o.file);
  const auto time = [&](std::int64_t frames) {
    return rate > 0 ? FormatTime(frames, rate) : std::to_string(frames);
  };
  bool ok = false;
  std::string done;
  switch (action) {
    case Action::Copy:
      ok = editor.Copy(block->lo, block->hi, buffer);
      done = fmt::format("Copied {} frames ({}) of {} into the paste buffer.", block->hi - block->lo + 1,
                         time(block->hi - block->lo + 1), path);
      break;
    case Action::Cut:
      ok = editor.Cut(block->lo, block->hi, buffer);
      done = fmt::format(
          "Cut {} frames ({}) from {}; they are in the paste buffer, and 'velt edit undo' puts "
          "them back.",
          block->hi - block->lo + 1, time(block->hi - block->lo + 1), path);
      break;
    case Action::PasteInsert:
      ok = editor.PasteInsert(cursor, buffer);
      // The position shown is capped at the file's length, so an --at past the end is reported as
      // the end.
      done = fmt::format("Inserted the paste buffer into {} at {}.", path, time(std::min(cursor, length)));
      break;
    case Action::PasteOver:
      ok = editor.PasteOver(cursor, buffer);
      done = fmt::format("Pasted the paste buffer over {} at {}.", path, time(std::min(cursor, length)));
      break;
    case Action::PasteFill:
      ok = editor.PasteFill(block->lo, block->hi, buffer);
      done = fmt::format("Filled {} frames of {} from {} on with the paste buffer.", block->hi - block->lo,
                         path, time(block->lo));
      break;
    case Action::Undo:
      break;
  }
  // The progress display is closed before the success message is printed.
  const int status = finish(ok);
  if (ok) ui.Information(done);
  return status;
}

// Backup copies the file to its undo file. Restore copies the undo file back and then clears the
// state folder's undo record, because that record no longer fits the restored file.
int RunBackup(bool restore, const EditOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  if (o.yes) ui.SetAssumeYes(true);
  TerminalObserver observer(ui.Quiet() || context.json);
  WatchedProgress progress(observer.Begin("Copying file"));
  int status = 0;
  if (restore) {
    // The file is about to change under any undo record it has: the record would no longer fit.
    status = OpenUndoFile(o.file, ui, &progress);
    if (status == 0) {
      const std::string folder = StateFolder(ui);
      FileUndoRecord record;
      // Failing to clear the record leaves the restore's status as it was.
      if (!folder.empty() && record.Load(folder, o.file, false, ui)) {
        FileEditor(o.file, false, record.State(), ui, {.keeper = &record}).ClearUndo();
      }
    }
  } else {
    status = CreateUndoFile(o.file, ui, &progress);
  }
  observer.End();
  if (status == 0) {
    ui.Information(restore ? fmt::format("Restored {} from its undo file {}.", o.file, UndoFileName(o.file))
                           : fmt::format("Wrote the undo file {}.", UndoFileName(o.file)));
    return kExitOk;
  }
  // A status of 4 from the undo-file copy is reported as cancelled. Any other failure is
  // interrupted or failed, depending on whether Ctrl-C stopped the copy.
  if (status == 4) return kExitCancelled;
  return progress.Stopped() ? kExitInterrupted : kExitFailure;
}

// Writes only the soundfile paste buffer; the detection buffer is never saved here.
int RunSaveBuffer(const EditOptions& o, ShellContext& context) {
  TerminalUserInterface& ui = context.ui;
  const std::string folder = StateFolder(ui);
  if (folder.empty()) return kExitFailure;
  PasteBuffer buffer(folder + "/paste.wav", folder + "/paste.det");
  if (!buffer.HoldsData(false)) {
    ui.Error(kBufferEmpty);
    return kExitFailure;
  }
  if (CheckOutputName(o.file, &ui) != 0) return kExitFailure;
  // An existing OUT is replaced only if ReplaceNamedFile agrees, taking --replace into account.
  // Otherwise the file is kept and the command ends as cancelled.
  if (::access(o.file.c_str(), F_OK) == 0) {
    ToolCommandLine line;
    line.replace = o.replace;
    if (!ReplaceNamedFile(context, line, o.file)) {
      ReportKeptFile(ui, o.file);
      return kExitCancelled;
    }
  }
  TerminalObserver observer(ui.Quiet() || context.json);
  WatchedProgress progress(observer.Begin("Save paste buffer"));
  const int status = CopyFileBytesSafely(buffer.Path(false), o.file, ui, &progress);
  observer.End();
  if (status != 0) return progress.Stopped() ? kExitInterrupted : kExitFailure;
  ui.Information(fmt::format("Wrote the paste buffer to {}.", o.file));
  return kExitOk;
}

// The block and at arguments decide whether --range and --at exist. --range is therefore offered
// only on copy, cut and paste-fill, and --at only on the two position pastes.
void AddCommonOptions(CLI::App* sub, const std::shared_ptr<EditOptions>& o, bool block, bool at) {
  sub->add_option("FILE", o->file, "The soundfile (with --det: the soundfile whose detection file is edited)")
      ->required();
  if (block) sub->add_option("--range", o->range, "The block START:END (END not included)");
  if (at) sub->add_option("--at", o->at, "Where the paste buffer goes (default: the start)");
  sub->add_flag("--det", o->detection,
                "Edit the detection file beside the soundfile (FILE with extension det)");
  AddUndoBufferOption(sub, o->undoBuffer);
}

}  // namespace

void AddEditCommands(CLI::App& app, ShellContext& context) {
  CLI::App* edit = app.add_subcommand("edit",
                                      "Cut, copy and paste through the paste buffer, undo the last edit, "
                                      "and keep whole-file backups");
  // Exactly one edit subcommand must be given.
  edit->require_subcommand(1);
  struct Entry {
    const char* name;
    Action action;
    const char* help;
    bool block;
    bool at;
  };
  // Each row is one subcommand: its action, its help text, and whether it takes --range or --at.
  const Entry entries[] = {
      {"copy", Action::Copy, "Copy a block into the paste buffer", true, false},
      {"cut", Action::Cut, "Cut a block out of the file into the paste buffer", true, false},
      {"paste-insert", Action::PasteInsert, "Insert the paste buffer at a position", false, true},
      {"paste-over", Action::PasteOver, "Write the paste buffer over the frames from a position on", false,
       true},
      {"paste-fill", Action::PasteFill, "Fill a block with the paste buffer, repeated", true, false},
      {"undo", Action::Undo, "Undo the last edit of the file (also after a new shell)", false, false},
  };
  for (const Entry& entry : entries) {
    // Each subcommand gets its own options object, shared with its callback, so the parsed values
    // live until the callback runs. The context is captured by reference and must outlive the app.
    auto o = std::make_shared<EditOptions>();
    CLI::App* sub = edit->add_subcommand(entry.name, entry.help);
    AddCommonOptions(sub, o, entry.block, entry.at);
    const Action action = entry.action;
    sub->callback([o, action, &context] { context.exitCode = RunEdit(action, *o, context); });
  }
  // Backup and restore-backup take only FILE; only backup has -y, to replace an existing undo file
  // without asking.
  for (const bool restore : {false, true}) {
    auto o = std::make_shared<EditOptions>();
    CLI::App* sub =
        edit->add_subcommand(restore ? "restore-backup" : "backup",
                             restore ? "Copy the undo file (FILE with extension und) back over the file"
                                     : "Copy the whole file to its undo file (FILE with extension und)");
    sub->add_option("FILE", o->file, "The soundfile")->required();
    if (!restore) sub->add_flag("-y,--yes", o->yes, "Replace an existing undo file without asking");
    sub->callback([o, restore, &context] { context.exitCode = RunBackup(restore, *o, context); });
  }
  // save-buffer writes to OUT, and --replace lets it overwrite an existing file.
  auto o = std::make_shared<EditOptions>();
  CLI::App* save = edit->add_subcommand("save-buffer", "Write the paste buffer to a soundfile");
  save->add_option("OUT", o->file, "The soundfile to write")->required();
  save->add_flag("--replace", o->replace, "Replace an existing OUT");
  save->callback([o, &context] { context.exitCode = RunSaveBuffer(*o, context); });
}

}  // namespace velt::shell
