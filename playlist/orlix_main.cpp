// orlix: the playlist manager of Velt. Keeps playlists of soundfiles (".orx"), checks them against
// what an audio CD can hold, and writes them to a CD-R, a cdrdao TOC or a BIN/CUE image; reads tracks
// back into soundfiles.
#include <CLI/CLI.hpp>
#include <csignal>

#include "core/temporary_folder.h"
#include "playlist/orlix_commands.h"
#include "playlist/orlix_terminal.h"
#include "terminal/command_line.h"

#ifndef VELT_VERSION
#define VELT_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  using namespace velt::orlix;
  // First, so that a run's own Ctrl-C handling comes on top of the temporaries' cleanup.
  velt::InstallTemporaryCleanup();
  // A file-size limit (ulimit -f) would end the process by SIGXFSZ with the result's header unwritten
  // and nothing said; ignored, the write fails with EFBIG and is handled as a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  TerminalInterface ui;
  OrlixContext context{ui};

  CLI::App app{
      "orlix - keep playlists of soundfiles and write them to audio CDs, disc images or cdrdao TOC files",
      "orlix"};
  app.set_version_flag("--version", std::string("orlix ") + VELT_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("-q,--quiet", context.quiet, "Print only errors and warnings");
  app.footer(
      "A playlist is an ordered list of soundfiles (RIFF WAVE PCM) with a title and a gap (the pause\n"
      "that follows the entry on a CD) for each. Entries are numbered from 1 as `orlix show` lists them.\n"
      "A CD takes at most 99 tracks of at least 4 seconds; soundfiles that are not 44100 Hz 16-bit stereo\n"
      "go on the disc as converted copies.\n"
      "\n"
      "  orlix new concert.orx                      an empty playlist\n"
      "  orlix add concert.orx side-a.wav side-b.wav\n"
      "  orlix title concert.orx 2 \"Side B\"         orlix gap concert.orx 1 0.5\n"
      "  orlix up concert.orx 2                     orlix remove concert.orx 1\n"
      "  orlix show concert.orx                     orlix check concert.orx\n"
      "  orlix toc concert.orx                      concert.toc for cdrdao\n"
      "  orlix image concert.orx                    concert.bin + concert.cue\n"
      "  orlix write concert.orx --device /dev/sr0  burn it (cdrdao, disc at once)\n"
      "  orlix read-track take --source concert.cue take01.wav, take02.wav ...\n"
      "\n"
      "Exit status: 0 done, 1 failed (the reason is printed), 2 wrong command line,\n"
      "3 interrupted by the user (Ctrl-C), 4 cancelled at a question.\n"
      "Run 'orlix ACTION --help' for the options and an example of each action.");

  AddOrlixCommands(app, context);

  app.parse_complete_callback([&] { ui.SetQuiet(context.quiet); });
  return velt::ParseAndRun(app, argc, argv, context.exitCode);
}
