/*
 * Defines the soundtree subcommands register, tree, rm and refresh, and the soundtree lines that
 * `velt info` shows. AddSoundtreeCommands gives each subcommand an options object held by a
 * shared_ptr, which CLI11 fills. Each callback runs the matching Run function and stores its exit
 * code in context.exitCode. The Run functions check the named file, call the soundtree library to
 * do the work, and turn the result into printed lines and an exit status. Two wrappers sit between
 * the terminal and the library: NotingUserInterface records whether the registry refused a tree
 * name, and WatchedUserInterface makes any error shown during a deletion count as a failure.
 */
#include "shell/soundtree_commands.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/companion_file.h"
#include "core/user_interface.h"
#include "run/run_session.h"
#include "soundtree/info_text.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/registry.h"
#include "soundtree/soundtree_file.h"
#include "soundtree/texts.h"
#include "soundtree/tree_view.h"
#include "terminal/console.h"
#include "terminal/json.h"

namespace velt::shell {

namespace {

// A file name as one word for the shell, quoted only when it needs to be.
std::string ShellWord(const std::string& text) {
  // A name is plain only if it is non-empty and every character is a letter, a digit or one of the
  // listed punctuation marks; an empty name is therefore quoted as ''.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-/+,:@%", c) != nullptr;
  });
  if (plain) return text;
  // Everything else goes inside single quotes, and each embedded quote becomes '\'' (close the
  // quote, an escaped quote, open again). Example: it's.wav -> 'it'\''s.wav'.
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A soundtree is named on the command line by its soundtree file or by one of its members.
bool OpenNamedTree(const std::string& file, SoundtreeFile& tree, UserInterface& ui) {
  // The file counts as named only if its extension is SFM in any case or NodeNumber finds a member
  // number in it. Its soundtree file must also exist; either failure gives the same
  // kNotInSoundtree error.
  const bool named = SameIgnoringCase(Extension(file), "SFM") || NodeNumber(file) >= 0;
  if (!named || !PathExists(SoundtreeFilePath(file))) {
    ui.Error(fmt::sprintf(text::kNotInSoundtree, file));
    return false;
  }
  return tree.Open(file, ui, false);
}

// Filled by the register subcommand's options; --copy and --rename cannot both be set, because
// AddSoundtreeCommands makes them exclude each other.
struct RegisterOptions {
  std::string file;
  std::string name;
  bool copy = false;
  bool rename = false;
  bool yes = false;
};

// Six %s, in order: the taken name, the file's name, the other tree's soundtree file, the list of
// free names (possibly empty), the name used in the example, and the file as a shell word.
constexpr const char* kTreeNameTaken =
    "The tree name \"%s\" (from %s) belongs to the soundtree %s. To keep that tree, register this file "
    "under another tree name with --name%s.\nExample: velt register --name %s %s";

// Passes everything on and notes whether the registry said that the tree name is taken.
class NotingUserInterface final : public UserInterface {
 public:
  explicit NotingUserInterface(UserInterface& ui) : ui_(ui) {}
  // The flag is set only when the text equals kSoundtreeExists exactly, and once set it stays set.
  // Every text, including this one, still reaches the wrapped interface.
  void Error(std::string_view text) override {
    treeExists = treeExists || text == text::kSoundtreeExists;
    ui_.Error(text);
  }
  void Information(std::string_view text) override { ui_.Information(text); }
  void Warning(std::string_view text) override { ui_.Warning(text); }
  int Ask(const Question& question) override { return ui_.Ask(question); }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return ui_.AskText(key, prompt, initial);
  }
  // Read by RunRegister after RegisterRoot returns, to decide whether to add the advice about
  // another tree name.
  bool treeExists = false;

 private:
  UserInterface& ui_;
};

// A name is free only when neither the root member's soundtree file nor the root member path
// itself (member 0 of that name in the folder) exists.
bool TreeNameFree(const std::string& folder, const std::string& name) {
  const std::string root = MemberPath(folder, name, 0);
  return !PathExists(SoundtreeFilePath(root)) && !PathExists(root);
}

// Tree names near the taken one that are free in the folder: its first five characters with the last
// letter or digit of the file's name, then with 1 to 9 and A to Z; then its first four with 01 to 99.
std::vector<std::string> FreeTreeNamesNear(const std::string& file, const std::string& taken,
                                           std::size_t count) {
  // Candidates are collected in order of preference, then filtered; the first `count` that pass
  // are kept.
  std::vector<std::string> candidates;
  const std::string stem = std::filesystem::path(file).stem().string();
  // Whole characters only: a UTF-8 name is never cut inside one.
  std::vector<std::string> characters;
  // A UTF-8 character is a lead byte plus the continuation bytes (10xxxxxx) that follow it, so
  // each entry here is one whole character.
  for (std::size_t i = 0; i < taken.size();) {
    std::size_t n = 1;
    while (i + n < taken.size() && (static_cast<unsigned char>(taken[i + n]) & 0xC0) == 0x80)
      ++n;
    characters.push_back(taken.substr(i, n));
    i += n;
  }
  // Joins the first n characters, or all of them when the name is shorter.
  const auto first = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && i < characters.size(); ++i)
      out += characters[i];
    return out;
  };
  // Only the last letter or digit of the stem is used. Example: taken "TAKE__" and file take2.wav
  // give "TAKE_2", then TAKE_1 to TAKE_9, TAKE_A to TAKE_Z, and TAKE01 to TAKE99.
  for (auto it = stem.rbegin(); it != stem.rend(); ++it) {
    if (std::isalnum(static_cast<unsigned char>(*it))) {
      candidates.push_back(first(5) + *it);
      break;
    }
  }
  for (char c = '1'; c <= '9'; ++c)
    candidates.push_back(first(5) + c);
  for (char c = 'A'; c <= 'Z'; ++c)
    candidates.push_back(first(5) + c);
  for (int n = 1; n <= 99; ++n)
    candidates.push_back(first(4) + fmt::format("{:02}", n));
  std::vector<std::string> free;
  const std::string folder = FolderOf(file);
  for (const std::string& candidate : candidates) {
    // The accepted form may differ from the candidate, so the checks against the taken name, the
    // folder and earlier results are done on that form. Candidates that AcceptTreeName rejects are
    // skipped.
    const auto accepted = AcceptTreeName(candidate);
    if (!accepted || *accepted == taken || !TreeNameFree(folder, *accepted)) continue;
    if (std::find(free.begin(), free.end(), *accepted) != free.end()) continue;
    free.push_back(*accepted);
    if (free.size() == count) break;
  }
  return free;
}

// Returns kExitOk after printing the root's path, kExitCancelled when the user declined, and
// kExitFailure otherwise.
int RunRegister(ShellContext& context, const RegisterOptions& options) {
  TerminalUserInterface& ui = context.ui;
  if (!PathExists(options.file)) {
    BufferedFile probe(&ui);
    // The open is expected to fail; it runs only so that BufferedFile reports the error in its
    // usual words. Its result is ignored.
    probe.Open(options.file, kOpenRead);  // says "Couldn't open a file ..."
    return kExitFailure;
  }
  if (!options.name.empty()) {
    // Checked here so that a refused name is not offered to the dialog again and again.
    std::string refusal;
    // A refused --name stops here, so the dialog is never given a name it would refuse again.
    if (!AcceptTreeName(options.name, &refusal)) {
      ui.Error(refusal);
      return kExitFailure;
    }
    // Presets answer the registry's questions by key. A given --name answers "change the name?"
    // with Yes and supplies the new name.
    ui.Preset("register.change-name", "Yes");
    ui.PresetText("register.name", options.name);
  } else if (options.yes) {
    // With --yes and no --name, the proposed name is kept.
    ui.Preset("register.change-name", "No");
  }
  if (options.copy) ui.Preset("register.copy-or-rename", "Copy");
  if (options.rename) ui.Preset("register.copy-or-rename", "Rename");
  // With --yes, Copy is the answer unless --rename was given, so --rename --yes still renames.
  if (options.yes && !options.rename) ui.Preset("register.copy-or-rename", "Copy");
  if (options.yes) ui.SetAssumeYes(true);

  RegisterOutcome outcome{};
  // The registry is given the noting wrapper, so its messages still reach the terminal while the
  // tree-name refusal is recorded.
  NotingUserInterface noting(ui);
  // Running the command is the answer to "Do you want to register this file?".
  const auto root = RegisterRoot(options.file, false, noting, &outcome);
  if (!root && noting.treeExists) {
    // The registry's text tells how to remove the other tree; the way that keeps it is another name.
    const std::string taken = options.name.empty() ? TreeName(options.file) : *AcceptTreeName(options.name);
    const std::vector<std::string> free = FreeTreeNamesNear(options.file, taken, 3);
    const std::string freeText =
        free.empty() ? std::string() : fmt::format(" (free ones nearby: {})", fmt::join(free, ", "));
    // When no free name is found, the example uses the placeholder NAME.
    ui.Error(fmt::sprintf(kTreeNameTaken, taken, FileNameOf(options.file),
                          SoundtreeFilePath(MemberPath(FolderOf(options.file), taken, 0)), freeText,
                          free.empty() ? std::string("NAME") : free.front(), ShellWord(options.file)));
  }
  // Only a Declined outcome counts as a cancellation; every other way RegisterRoot can fail is a
  // failure.
  if (!root) return outcome == RegisterOutcome::Declined ? kExitCancelled : kExitFailure;
  Print("{}\n", *root);
  return kExitOk;
}

struct TreeOptions {
  std::string file;
  bool ascii = false;
};

int RunTree(ShellContext& context, const TreeOptions& options) {
  SoundtreeFile tree;
  if (!OpenNamedTree(options.file, tree, context.ui)) return kExitFailure;
  if (!context.json) {
    // Unicode drawing needs both no --ascii and stdout on a terminal, so piped output is always
    // ASCII.
    const bool unicode = !options.ascii && ::isatty(::fileno(stdout));
    Print("{}", DrawTree(tree, unicode ? TreeStyle::Unicode : TreeStyle::Ascii));
    return kExitOk;
  }
  // Each node becomes a finished JSON object string. The strings are joined by JsonArray and added
  // with AddRaw so that they are not quoted a second time.
  std::vector<std::string> nodes;
  for (const TreeRow& row : TreeRows(tree)) {
    // row.node is used as an index into tree.nodes; TreeRows gives the rows in drawing order.
    const NodeEntry& e = tree.nodes[static_cast<std::size_t>(row.node)];
    const std::string member = tree.Member(row.node);
    nodes.push_back(JsonObject()
                        .Add("node", row.node)
                        .Add("name", NodeName(tree, row.node))
                        .Add("file", member)
                        .Add("depth", row.depth)
                        .Add("parent", static_cast<int>(e.parent))
                        .Add("children", static_cast<int>(e.childCount))
                        .Add("mark", static_cast<int>(e.mark))
                        .Add("deleted", e.deleted != 0)
                        .Add("exists", PathExists(member))
                        .Add("registered", IsRegistered(member))
                        .str());
  }
  Print("{}\n", JsonObject()
                    .Add("soundtree", tree.Path())
                    .Add("root", tree.rootPath)
                    .Add("highest", static_cast<int>(tree.highest))
                    .AddRaw("nodes", JsonArray(nodes))
                    .str());
  return kExitOk;
}

struct RemoveOptions {
  std::string file;
  bool tree = false;
  bool yes = false;
};

constexpr const char* kDeleteMemberQuestion =
    "Do you want to delete {}, its detection file and its info file?";
constexpr const char* kNothingDeleted = "Nothing was deleted ({} stays); --yes deletes without asking.";
constexpr const char* kDeletionFailed =
    "The deletion of {} did not finish (see above); 'velt refresh' brings the soundtree in line with its folder.";

int RunRemove(ShellContext& context, const RemoveOptions& options) {
  TerminalUserInterface& terminal = context.ui;
  // Assume-yes is set on the terminal before it is wrapped, so every question asked through the
  // wrapper gets it too.
  if (options.yes) terminal.SetAssumeYes(true);
  // Every error on the way (a file that would not go, a soundtree file that could not be written) makes
  // the deletion a failure: the success line would tell of a tree that is not on the disk.
  WatchedUserInterface ui(terminal);
  // Prints the deletion-failed text naming `what` and yields kExitFailure.
  const auto failed = [&](const std::string& what) {
    ui.Error(fmt::format(fmt::runtime(kDeletionFailed), what));
    return kExitFailure;
  };
  if (options.tree) {
    // The same check as OpenNamedTree, but the tree is not opened, because DeleteSoundtree works
    // from the soundtree file's path.
    const bool named = SameIgnoringCase(Extension(options.file), "SFM") || NodeNumber(options.file) >= 0;
    if (!named || !PathExists(SoundtreeFilePath(options.file))) {
      ui.Error(fmt::sprintf(text::kNotInSoundtree, options.file));
      return kExitFailure;
    }
    bool declined = false;
    const std::string sfm = SoundtreeFilePath(options.file);
    // A false result with declined set means the user said No; a false result without it means a
    // failure.
    if (!DeleteSoundtree(sfm, ui, true, &declined)) {
      if (declined) {
        ui.Error(fmt::format(fmt::runtime(kNothingDeleted), sfm));
        return kExitCancelled;
      }
      return failed(sfm);
    }
    // A true result is still a failure if any error was shown on the way.
    if (ui.ErrorShown()) return failed(sfm);
    ui.Information(fmt::format("Deleted the soundtree {} with all its members.", sfm));
    return kExitOk;
  }
  // The root asks its own question (and goes only as the last member); any other member is asked about
  // here, once it is known to be one.
  const int node = NodeNumber(options.file);
  // Only a member numbered above 0 with an existing soundtree file is asked about here. Node 0
  // (the root), and any file without a member number, go straight to DeleteMember.
  if (node > 0 && PathExists(SoundtreeFilePath(options.file)) &&
      !AskYes(ui, "delete.member", fmt::format(fmt::runtime(kDeleteMemberQuestion), options.file))) {
    ui.Error(fmt::format(fmt::runtime(kNothingDeleted), options.file));
    return kExitCancelled;
  }
  const MemberDeletion deletion = DeleteMember(options.file, ui);
  // Refused returns without the deletion-failed line.
  if (deletion == MemberDeletion::Refused) return kExitFailure;
  if (deletion == MemberDeletion::Cancelled) {
    ui.Error(fmt::format(fmt::runtime(kNothingDeleted), options.file));
    return kExitCancelled;
  }
  if (ui.ErrorShown()) return failed(options.file);
  switch (deletion) {
    case MemberDeletion::Removed:
      ui.Information(fmt::format("Deleted {} and its node.", options.file));
      break;
    case MemberDeletion::KeptAsDeleted:
      ui.Information(fmt::format("Deleted {}; its node stays, marked (D), for its children.", options.file));
      break;
    case MemberDeletion::RootRemoved:
      ui.Information(fmt::format("Deleted the root {} and its soundtree.", options.file));
      break;
    // Listed only to cover every value; both have already returned above.
    case MemberDeletion::Cancelled:
    case MemberDeletion::Refused:
      break;
  }
  return kExitOk;
}

int RunRefresh(ShellContext& context, const std::string& file) {
  SoundtreeFile tree;
  if (!OpenNamedTree(file, tree, context.ui)) return kExitFailure;
  std::vector<RefreshChange> changes;
  RefreshTree(tree, context.ui, &changes);
  for (const RefreshChange& change : changes) {
    const std::string name = NodeName(tree, change.node);
    // A negative parent means the change has none, and the texts below then leave out the parent
    // part.
    const std::string parent = change.parent >= 0 ? NodeName(tree, change.parent) : std::string();
    switch (change.kind) {
      case RefreshChange::Kind::Removed:
        Print("{}: its soundfile is gone, removed from the tree\n", name);
        break;
      case RefreshChange::Kind::MarkedDeleted:
        Print("{}: its soundfile is gone, kept as (D) for its children\n", name);
        break;
      case RefreshChange::Kind::InfoMade:
        Print("{}: its info file was missing, made anew{}\n", name,
              parent.empty() ? std::string() : " from " + parent);
        break;
      case RefreshChange::Kind::Joined:
        Print("{}: joined the tree under {}\n", name, parent);
        break;
    }
  }
  // The up-to-date line appears only when RefreshTree reported no changes.
  if (changes.empty()) context.ui.Information(fmt::format("The soundtree {} is up to date.", tree.Path()));
  return kExitOk;
}

}  // namespace

std::string SoundtreeInfoText(const std::string& soundfile, const ToolCatalog& tools) {
  // An unregistered file gives an empty string, so `velt info` shows no soundtree part for it.
  if (!IsRegistered(soundfile)) return {};
  std::string out;
  const std::string text = InfoText(soundfile, tools);
  std::size_t start = 0;
  // Each line gets four spaces in front and a newline after it, including a last line that had
  // none. A trailing newline adds no empty line. Example: "a\nb" -> "    a\n    b\n".
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out += "    " + text.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string SoundtreeInfoJson(const std::string& soundfile, const ToolCatalog& tools) {
  if (!IsRegistered(soundfile)) return {};
  // Keys and values are added in the order InfoLines gives them.
  JsonObject object;
  for (const InfoLine& line : InfoLines(soundfile, tools))
    object.Add(line.key, line.value);
  return object.str();
}

void AddSoundtreeCommands(CLI::App& app, ShellContext& context) {
  // The shared_ptr keeps the options alive after this function returns, because the callbacks run
  // later, during parsing. context is captured by reference and must outlive the app.
  auto reg = std::make_shared<RegisterOptions>();
  CLI::App* registerCommand = app.add_subcommand("register", "Make a soundfile the root of a new soundtree");
  registerCommand->add_option("file", reg->file, "The soundfile (RIFF WAVE)")->required();
  registerCommand->add_option("--name", reg->name,
                              "The soundtree's name, at most 6 characters (padded with _)");
  auto* copy =
      registerCommand->add_flag("--copy", reg->copy, "Copy the file to the root's name (the default)");
  auto* rename = registerCommand->add_flag("--rename", reg->rename, "Rename the file to the root's name");
  copy->excludes(rename);
  registerCommand->add_flag("-y,--yes", reg->yes,
                            "Ask nothing: keep the proposed name (unless --name), copy");
  registerCommand->footer(
      "The root is named after the soundtree: the first six characters of the file's name, from the\n"
      "first '.' on replaced by '_' (TAKE.WAV -> TAKE__00.WAV, beside it TAKE__.SFM and TAKE__00.INF).\n"
      "Results of tools then become TAKE__01.WAV to TAKE__99.WAV; a tree holds at most 100 members.\n"
      "The name RESULT is reserved. Prints the root's path. At a terminal Velt asks whether to change\n"
      "the name and whether to copy or rename; without one it keeps the name and copies.\n"
      "Example: velt register --name AB --copy --yes take.wav   # -> AB____00.WAV");
  registerCommand->callback([&context, reg] { context.exitCode = RunRegister(context, *reg); });

  auto tree = std::make_shared<TreeOptions>();
  CLI::App* treeCommand = app.add_subcommand("tree", "Draw a soundtree, root first");
  treeCommand->add_option("file", tree->file, "The soundtree file (.sfm) or any member")->required();
  treeCommand->add_flag("--ascii", tree->ascii, "Draw with ASCII characters even on a terminal");
  // --json writes straight into context.json, which RunTree reads.
  treeCommand->add_flag("--json", context.json, "Print the nodes as JSON, in drawing order");
  treeCommand->footer(
      "One line per member, depth first, children in increasing number. \" (D)\" marks a member whose\n"
      "soundfile was deleted while it still had children; the marks follow a member's name.\n"
      "The tree is shown as stored; 'velt refresh' brings it in line with the folder first.\n"
      "Example: velt tree TAKE__03.WAV");
  treeCommand->callback([&context, tree] { context.exitCode = RunTree(context, *tree); });

  auto remove = std::make_shared<RemoveOptions>();
  CLI::App* removeCommand = app.add_subcommand("rm", "Delete a soundtree member, or a whole soundtree");
  removeCommand->add_option("file", remove->file, "The member (or with --tree the .sfm or any member)")
      ->required();
  removeCommand->add_flag("--tree", remove->tree, "Delete the whole soundtree, root included");
  removeCommand->add_flag("-y,--yes", remove->yes, "Answer the questions with Yes");
  removeCommand->footer(
      "Deletes the member's soundfile, detection file and info file, and its node. A member that\n"
      "still has children keeps its node and info file, marked (D), until its last child goes.\n"
      "Asks first; the root goes only as the last member, after a question of its own; --tree deletes every\n"
      "member after a warning. Without --yes and without a terminal to ask, nothing is deleted (exit\n"
      "status 4).\n"
      "Example: velt rm TAKE__02.WAV; velt rm --tree --yes TAKE__.SFM");
  removeCommand->callback([&context, remove] { context.exitCode = RunRemove(context, *remove); });

  // refresh has a single argument, so a plain shared string serves as its options.
  auto refreshFile = std::make_shared<std::string>();
  CLI::App* refreshCommand = app.add_subcommand("refresh", "Bring a soundtree in line with its folder");
  refreshCommand->add_option("file", *refreshFile, "The soundtree file (.sfm) or any member")->required();
  refreshCommand->footer(
      "Members whose soundfile is gone leave the tree, members whose info file is missing get one\n"
      "(tool \"Unknown\"), and soundfiles with a free member name join it. Prints each change.\n"
      "Example: velt refresh TAKE__.SFM");
  refreshCommand->callback([&context, refreshFile] { context.exitCode = RunRefresh(context, *refreshFile); });
}

}  // namespace velt::shell
