// velt: the command line of the Velt audio-restoration workstation.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <csignal>

#include "core/temporary_folder.h"
#include "shell/all_tools.h"
#include "shell/bits_command.h"
#include "shell/command.h"
#include "shell/declick_command.h"
#include "shell/dedurev_command.h"
#include "shell/denoise_command.h"
#include "shell/edit_command.h"
#include "shell/info_command.h"
#include "shell/level_commands.h"
#include "shell/noiseprint_command.h"
#include "shell/play_command.h"
#include "shell/record_command.h"
#include "shell/settings_startup.h"
#include "shell/setup_command.h"
#include "shell/soundtree_commands.h"
#include "shell/toolbox_commands.h"
#include "terminal/command_line.h"
#include "terminal/terminal_user_interface.h"

namespace {

// Thrown from the start-up, past the command line's parser, when the command must not run.
struct StartRefused {};

}  // namespace

#ifndef VELT_VERSION
#define VELT_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  using namespace velt::shell;
  // First, so that a run's own Ctrl-C handling comes on top of the temporaries' cleanup.
  velt::InstallTemporaryCleanup();
  // A file-size limit (ulimit -f) would end the process by SIGXFSZ with the result's header unwritten
  // and nothing said; ignored, the write fails with EFBIG and is handled as a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  velt::TerminalUserInterface ui;
  velt::ToolCatalog tools;
  RegisterAllRecords(tools);
  ShellContext context{ui, tools};

  CLI::App app{
      "velt - restore, edit and keep the family tree of digitised recordings (RIFF WAVE, "
      "8-, 16-, 24- or 32-bit PCM or 32-bit float, mono or stereo)",
      "velt"};
  app.set_version_flag("--version", std::string("velt ") + VELT_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "Print only errors");

  AddInfoCommand(app, context);
  AddNoisePrintCommand(app, context);
  AddBitsCommand(app, context);
  AddDeClickCommand(app, context);
  AddDeDurevCommand(app, context);
  AddDeNoiseCommands(app, context);
  AddSoundtreeCommands(app, context);
  AddToolboxCommands(app, context);
  AddEditCommands(app, context);
  AddLevelCommands(app, context);
  AddPlayCommands(app, context);
  AddRecordCommand(app, context);
  AddSetupCommands(app, context);

  // Set after the commands are added, which would otherwise each inherit it.
  app.footer(
      "Exit status: 0 done, 1 failed (the reason is printed), 2 wrong command line,\n"
      "3 interrupted by the user (Ctrl-C; what was processed so far is kept), 4 cancelled at a question.\n"
      "Positions: a bare integer is a sample number (44100); 2.5, 2.5s, 250ms, 1:02.5 and 1:00:00 are times.\n"
      "A range is START:END or START..END (use .. when a time has a colon), END not included.\n"
      "Run 'velt COMMAND --help' for the options of a command.\n");

  app.parse_complete_callback([&] {
    ui.SetQuiet(quiet);
    // Results and confirmations must not break the JSON a command prints on standard output.
    if (context.json) ui.SetResultStream(stderr);
    // Temporary files go where the setup says from the start of every command. `velt setup` and
    // `velt group` make none and must stay usable to change a folder that went away.
    if (!app.got_subcommand("setup") && !app.got_subcommand("group")) {
      // The setup file's own problems are said by the commands that read it.
      velt::SilentUserInterface silent;
      if (!ApplyTemporaryFolder(LoadSettings(silent), ui)) throw StartRefused{};
    }
  });
  try {
    return velt::ParseAndRun(app, argc, argv, context.exitCode);
  } catch (const StartRefused&) {
    return velt::kExitFailure;
  }
}
