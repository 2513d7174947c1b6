/*
 * Registers the declick subcommand by setting its help texts in a ToolCommandText. Making the
 * subcommand, its options and its run is left to AddToolCommand, with MakeDeClickTool as the
 * factory.
 */
#include "shell/declick_command.h"

#include "restore/declick_tool.h"
#include "shell/tool_command.h"

namespace velt::shell {

void AddDeClickCommand(CLI::App& app, ShellContext& context) {
  ToolCommandText text;
  text.summary = "Remove clicks and crackle into a new soundfile";
  text.sourceHelp =
      "The soundfile to restore (RIFF WAVE, 8-, 16-, 24- or 32-bit PCM or 32-bit float, mono or stereo, at least 2048 samples); it is "
      "never changed";
  // The sample counts and alarm bits in this footer are only described here. Nothing in this
  // function enforces them.
  text.footer =
      "Each alarm is one intervention; its samples are marked in the detection file (bit 1 left or mono, bit 3\n"
      "right) for inspection and for 'velt dedurev'. The first 2347 samples are not examined (the model\n"
      "settles), and the last 2047 samples of a file are copied unchanged. Without a destination the result\n"
      "is ZUDOR.WAV beside the source. --json adds the histogram of alarm lengths to the figures.\n"
      "Ctrl-C stops the run; what was restored so far stays (exit status 3).\n"
      "Examples:\n"
      "  velt declick take.wav                      # into ZUDOR.WAV and ZUDOR.DET beside take.wav\n"
      "  velt declick take.wav clean.wav --threshold 4 --no-smoothing\n"
      "  velt declick take.wav clean.wav --range 1:02.5..1:10 --copy-missing\n";
  AddToolCommand(app, context, MakeDeClickTool, text);
}

}  // namespace velt::shell
