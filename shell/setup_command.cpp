// velt setup (the user's settings) and velt group show (what a group file holds).
#include "shell/setup_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/store_lock.h"
#include "settings/group_file.h"
#include "settings/settings_keys.h"
#include "settings/settings_texts.h"
#include "settings/setup_store.h"
#include "shell/settings_startup.h"
#include "terminal/console.h"

namespace velt::shell {

namespace {

// One instance serves setup set, setup reset and group show. Each of them reads only its own
// fields.
struct SetupOptions {
  std::string key;
  std::string value;
  bool yes = false;
  std::string group;
};

void PrintSettings(const Settings& settings) {
  // Names are padded to 27 columns, so the values line up in one column.
  for (const SettingKey& key : SettingKeys())
    Print("  {:<27} {}\n", key.key, key.get(settings));
}

void ReportRefused(const std::string& path, const SetupReading& reading, const char* kind,
                   UserInterface& ui) {
  // One warning for each refused value; those settings keep the values they held before reading.
  for (const std::string& value : reading.record.refusedValues)
    ui.Warning(
        fmt::format("The {} {} holds an unusable {}; that setting keeps its value.", kind, path, value));
}

// The setup file's path, its folder made; "" after the message when there is none.
std::string SetupPathForChange(UserInterface& ui) {
  // Empty when neither XDG_CONFIG_HOME nor HOME gives a folder.
  const std::string folder = SettingsFolder();
  if (folder.empty()) {
    ui.Error("There is no folder for the settings: set XDG_CONFIG_HOME or HOME.");
    return {};
  }
  std::error_code error;
  // The error_code form does not throw, and an existing folder is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    ui.Error(fmt::format("The settings folder {} cannot be made ({}).", folder, error.message()));
    return {};
  }
  return folder + "/" + text::kSetupFileName;
}

// What a change starts from: the setup file's own values. A file that cannot be used is never written
// over: it is kept aside under a name of its own and the change starts from the defaults.
std::optional<Settings> SetupForChange(const std::string& path, UserInterface& ui) {
  // Starting from StartValues means keys missing from the file keep their start values.
  Settings settings = StartValues();
  const SetupReading reading = ReadSetupFile(path, settings, false);
  switch (reading.state) {
    case StoredState::Missing:
      return StartValues();
    case StoredState::Read:
      ReportRefused(path, reading, "setup file", ui);
      return settings;
    // A file that cannot be read is neither moved nor written over; the change fails.
    case StoredState::Unreadable:
      ui.Error(StoredProblemText(path, reading, "setup file"));
      return std::nullopt;
    // Files that are too old or damaged fall through to be moved aside.
    case StoredState::TooOld:
    case StoredState::Damaged:
      break;
  }
  ui.Error(StoredProblemText(path, reading, "setup file"));
  const std::string aside = SetDamagedAside(path, ui);
  // An empty name means the file could not be moved aside, so nothing writes over it.
  if (aside.empty()) return std::nullopt;
  ui.Warning(fmt::format(
      "The setup file that could not be used was kept as {}; a new one starts from the defaults.", aside));
  return StartValues();
}

int RunShow(ShellContext& context) {
  StartUpReport report;
  // Loaded exactly as a command starts. The report says whether a setup file was read and whether
  // the autogroup was read after it.
  const Settings settings = LoadSettings(context.ui, &report);
  const std::string folder = SettingsFolder();
  if (folder.empty()) {
    Print("No settings folder (neither XDG_CONFIG_HOME nor HOME is set): the defaults are used.\n");
  } else {
    Print("Setup file: {}/{}{}\n", folder, text::kSetupFileName,
          report.setupRead ? "" : " (none read: the defaults are shown)");
    if (report.groupReopened)
      Print("Autogroup: {}/{} (read after the setup: its values come first)\n", folder,
            text::kAutogroupFileName);
  }
  PrintSettings(settings);
  return kExitOk;
}

int RunSet(ShellContext& context, const SetupOptions& o) {
  TerminalUserInterface& ui = context.ui;
  const SettingKey* key = FindSettingKey(o.key);
  if (!key) {
    ui.Error(fmt::format("There is no setting \"{}\"; 'velt setup set --help' lists them.", o.key));
    return kExitUsage;
  }
  // The value is checked before the file is looked at: a refused value changes nothing anywhere.
  Settings probe = StartValues();
  // The value is tried on a throwaway copy; set returns the refusal message, if any.
  if (const auto refusal = key->set(probe, o.value)) {
    ui.Error(fmt::format("{} {}: {}", o.key, o.value, *refusal));
    return kExitUsage;
  }
  // Every command would refuse to start with it.
  if (o.key == "temporary-folder") {
    // Checked before writing, because every command would refuse to start with this folder.
    if (const std::string refusal = TemporaryFolderRefusal(o.value); !refusal.empty()) {
      ui.Error(refusal);
      return kExitFailure;
    }
  }
  const std::string path = SetupPathForChange(ui);
  if (path.empty()) return kExitFailure;
  // Taken before the file is read and held until return, so reading, changing and writing happen
  // under one lock.
  StoreLock lock;
  if (!lock.Take(path, ui)) return kExitFailure;
  std::optional<Settings> settings = SetupForChange(path, ui);
  if (!settings) return kExitFailure;
  // The value was already accepted on the probe, so its result is not checked again.
  key->set(*settings, o.value);
  if (!WriteSetupFile(path, *settings, ui)) return kExitFailure;
  ui.Information(fmt::format("{} is now {} in {}.", key->key, key->get(*settings), path));
  if (o.key == "undo-buffer-size" && !settings->autosave) {
    ui.Warning(
        "Autosave is off, so every start sets the undo buffer size to 40000; turn autosave on to use "
        "this value.");
  }
  const std::string autogroup = SettingsFolder() + "/" + text::kAutogroupFileName;
  // A warning only: the value is written, but a present autogroup overrides it at start-up while
  // autosave is on.
  if (settings->autosave && ::access(autogroup.c_str(), F_OK) == 0)
    ui.Warning(fmt::format("The autogroup {} is read after the setup and its values come first.", autogroup));
  return kExitOk;
}

int RunReset(ShellContext& context, const SetupOptions& o) {
  TerminalUserInterface& ui = context.ui;
  // Set before any question is asked, so that the overwrite question below is answered Yes.
  if (o.yes) ui.SetAssumeYes(true);
  const std::string path = SetupPathForChange(ui);
  if (path.empty()) return kExitFailure;
  StoreLock lock;
  if (!lock.Take(path, ui)) return kExitFailure;
  Settings probe = StartValues();
  const SetupReading reading = ReadSetupFile(path, probe, false);
  // Only a readable existing file needs confirmation; a missing one is written straight away.
  if (reading.state == StoredState::Read && !AskYes(ui, "setup.overwrite", text::kOverwriteSetup))
    return kExitCancelled;
  // For a damaged or too-old file, SetupForChange moves it aside and the settings it returns are
  // discarded. For an unreadable one it returns nullopt and the reset fails.
  if (reading.state != StoredState::Read && reading.state != StoredState::Missing &&
      !SetupForChange(path, ui))
    return kExitFailure;
  if (!WriteSetupFile(path, StartValues(), ui)) return kExitFailure;
  ui.Information(fmt::format("The setup file {} now holds the defaults.", path));
  return kExitOk;
}

std::string Flags(std::uint16_t flags) {
  std::vector<std::string> names;
  if (flags & kWindowProcessingSource) names.push_back("source");
  if (flags & kWindowProcessingDestination) names.push_back("destination");
  if (flags & kWindowMaximized) names.push_back("maximized");
  // A record with the source and maximized flags gives "  [source, maximized]"; one with none
  // gives "".
  return names.empty() ? std::string() : fmt::format("  [{}]", fmt::join(names, ", "));
}

void PrintWindow(int number, const WindowRecord& record, bool soundfile) {
  // Records in an older layout are not decoded; only their size is shown.
  if (!record.CurrentLayout()) {
    Print("  {:>2}  a record of {} bytes in an older layout, kept as it is\n", number, record.bytes.size());
    return;
  }
  const WindowState w = record.State();
  Print("  {:>2}  {}{}\n", number, w.fileName, Flags(w.flags));
  Print("      cursor {}, view from {} at {} per pixel, window {}x{} at {},{}\n", w.cursor, w.firstVisible,
        w.framesPerPixel, w.width, w.height, w.left, w.top);
  if (w.blockStart >= 0) Print("      block {}..{}\n", w.blockStart, w.blockEnd);
  if (soundfile) {
    static constexpr const char* kChannels[] = {"both channels", "left channel off", "right channel off"};
    // Values 0 to 2 index the names; anything larger is shown as unknown instead of being indexed.
    Print("      {}{}\n", w.channelSwitch <= 2 ? kChannels[w.channelSwitch] : "channel switch unknown",
          w.markers.empty() ? "" : fmt::format(", markers at {}", fmt::join(w.markers, ", ")));
  }
}

int RunGroupShow(ShellContext& context, const SetupOptions& o) {
  TerminalUserInterface& ui = context.ui;
  GroupFile group;
  // The group is read over StartValues, so settings absent from it show their start values.
  const SetupReading reading = ReadGroupFile(o.group, StartValues(), group);
  if (reading.state == StoredState::Missing) {
    ui.Error(fmt::format("There is no group file {}.", o.group));
    return kExitFailure;
  }
  if (reading.state != StoredState::Read) {
    ui.Error(StoredProblemText(o.group, reading, "group file"));
    return kExitFailure;
  }
  ReportRefused(o.group, reading, "group file", ui);
  const Settings& s = group.settings;
  Print("Group: {} (settings record version {})\n", GroupName(s), reading.record.version);
  Print("Title: {}\n", MainWindowTitle(s));
  Print("Active window: {}\n", s.activeWindow.empty() ? "(none)" : s.activeWindow);
  Print("Soundfile windows: {}\n", group.soundWindows.size());
  for (std::size_t i = 0; i < group.soundWindows.size(); ++i)
    PrintWindow(static_cast<int>(i + 1), group.soundWindows[i], true);
  if (group.soundWindows.size() > 1) {
    std::vector<int> order = SoundWindowOpeningOrder(group);
    // The order comes as zero-based indexes and is shifted to match the 1-based numbers printed
    // above: {2, 0, 1} prints as "3, 1, 2".
    for (int& index : order)
      ++index;
    Print("  opened in the order {}\n", fmt::join(order, ", "));
  }
  Print("Detection windows: {}\n", group.detectionWindows.size());
  for (std::size_t i = 0; i < group.detectionWindows.size(); ++i)
    PrintWindow(static_cast<int>(i + 1), group.detectionWindows[i], false);
  Print("Settings:\n");
  PrintSettings(s);
  return kExitOk;
}

std::string KeyHelp() {
  std::string help = "Settings (KEY: what it is; the values it takes):\n";
  for (const SettingKey& key : SettingKeys())
    help += fmt::format("  {:<27} {}; {}\n", key.key, key.label, key.values);
  return help;
}

}  // namespace

void AddSetupCommands(CLI::App& app, ShellContext& context) {
  // Shared by all subcommands; only one of them runs per call, so their fields do not collide.
  auto o = std::make_shared<SetupOptions>();
  CLI::App* setup = app.add_subcommand("setup", "Show or change the settings kept in the setup file");
  // Exactly one of show, set and reset must follow setup.
  setup->require_subcommand(1);
  setup->footer(
      "The setup file is vazivur.stp in $XDG_CONFIG_HOME/velt (else ~/.config/velt). At every start Velt takes\n"
      "the defaults, then the setup file, then autogrp.vgr beside it when autosave is on. play and record\n"
      "take their devices, buffers, local play time and response delay from here; options given on the\n"
      "command line come first.");

  CLI::App* show = setup->add_subcommand("show", "Print the settings every command starts with");
  // show takes no options, so only the context is captured.
  show->callback([&context] { context.exitCode = RunShow(context); });

  CLI::App* set = setup->add_subcommand("set", "Change one setting in the setup file");
  set->add_option("key", o->key, "The setting's name (listed below)")->required();
  set->add_option("value", o->value, "Its new value")->required();
  set->footer(KeyHelp() + "Example:\n  velt setup set local-play-time 2.5");
  set->callback([&context, o] { context.exitCode = RunSet(context, *o); });

  CLI::App* reset = setup->add_subcommand("reset", "Write the defaults into the setup file");
  reset->add_flag("-y,--yes", o->yes, "Overwrite the current setup file without asking");
  reset->footer(
      "Asks \"Overwrite the current setup file?\" when there is one; without a terminal and without --yes\n"
      "the answer is No. A setup file that cannot be read as one is kept aside under a name of its own.");
  reset->callback([&context, o] { context.exitCode = RunReset(context, *o); });

  CLI::App* group = app.add_subcommand("group", "Look into a group file (.vgr)");
  group->require_subcommand(1);
  CLI::App* groupShow = group->add_subcommand("show", "Print a group's windows and settings");
  groupShow->add_option("file", o->group, "The group file")->required();
  groupShow->callback([&context, o] { context.exitCode = RunGroupShow(context, *o); });
}

}  // namespace velt::shell
