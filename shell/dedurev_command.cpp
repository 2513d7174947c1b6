/*
 * Registers the dedurev subcommand through AddToolCommand and then tightens it. The destination is
 * made required, and a --trim flag is added. The flag's answer reaches the run through a callback
 * that presets a question on the terminal interface.
 */
#include "shell/dedurev_command.h"

#include <memory>

#include "restore/dedurev_tool.h"
#include "shell/tool_command.h"

namespace velt::shell {

void AddDeDurevCommand(CLI::App& app, ShellContext& context) {
  ToolCommandText text;
  text.summary = "Repair a soundfile again from its edited detection file";
  text.sourceHelp = "The original soundfile (never changed)";
  text.footer =
      "DESTINATION is the restored soundfile, which must exist (a DeClick result); a range run compares\n"
      "the result with the original and the destination before it was put in, and puts in the version\n"
      "--accept names. Samples marked with an alarm bit (1 left or mono, 3 right) are interpolated as DeClick\n"
      "would; manual blocks (bits 2/4) of more than 1500 samples are refused. Edit the marks with 'velt bits'.\n"
      "Ctrl-C stops the run (exit status 3): a whole-file run keeps what was written, a range run changes "
      "nothing.\n"
      "Examples:\n"
      "  velt declick take.wav clean.wav\n"
      "  velt bits set clean.det --bits alarm-left --range 120000:120030\n"
      "  velt dedurev take.wav clean.wav --no-detection\n"
      "  velt dedurev take.wav clean.wav --range 100000:140000 --keep-versions cmp --accept before\n";
  // The flag lives in a shared_ptr because the callback below is stored with the command and
  // outlives this function. CLI11 writes the parsed flag into *trim, and the callback reads it
  // from there.
  auto trim = std::make_shared<bool>(false);
  const ToolCommand command =
      AddToolCommand(app, context, MakeDeDurevTool, text,
                     [&context, trim](const ToolCommandLine&, ParameterValues&, UserInterface&) {
                       // Given --trim, the question keyed dedurev.trim is pre-answered with OK, so
                       // overlong alarms are trimmed without asking. Returning true lets the
                       // command go on either way.
                       if (*trim) context.ui.Preset("dedurev.trim", "OK");
                       return true;
                     });
  // The destination option is one AddToolCommand made. Marking it required makes CLI11 refuse a
  // command line without it before any callback runs.
  command.app->get_option("destination")->required();
  command.app->add_flag(
      "--trim", *trim,
      "Go on when marked alarms are longer than the maximum alarm length (they are trimmed)");
}

}  // namespace velt::shell
