// velt mono, stereo and cd-format (new soundfiles in the soundtree), raw2wav and wav2raw (the header).
#include <filesystem>
#include <string>

#include "core/companion_file.h"
#include "shell/tool_command.h"
#include "shell/toolbox_commands.h"
#include "toolbox/format_change.h"
#include "toolbox/format_conversions.h"
#include "toolbox/raw_conversion.h"

namespace velt::shell {

// Each block fills one ToolCommandText and hands AddToolCommand a lambda that makes the tool. The
// braces keep every `text` local, so the name can be used again. The summaries, help strings and
// footers only describe: none of the limits they state is checked in this function.
void AddConversionCommands(CLI::App& app, ShellContext& context) {
  {
    ToolCommandText text;
    text.summary = "Mix a stereo soundfile down to mono";
    text.footer =
        "Each sample is (100 - balance)% of the left plus balance% of the right, limited to the word\n"
        "(8 and 16 bits: truncated toward zero; 24-bit, 32-bit and float files keep their resolution).\n"
        "Example: velt mono take.wav --balance 30\n";
    // The tool is passed as a factory, not as a made tool. AddToolCommand decides when to call it.
    AddToolCommand(
        app, context, [] { return MakeMonoTool(); }, text);
  }
  {
    ToolCommandText text;
    text.summary = "Make a mono soundfile (pseudo)stereo";
    text.footer =
        "Both sides carry the mono signal; --invert turns one side's phase over (-32768 becomes 32767).\n"
        "Example: velt stereo speech.wav --invert right\n";
    AddToolCommand(
        app, context, [] { return MakeStereoTool(); }, text);
  }
  {
    ToolCommandText text;
    text.summary = "Convert any soundfile to CD format (44100 Hz, 16-bit stereo)";
    text.footer =
        "The result is 44100 Hz 16-bit stereo: resampled when the rate differs, a mono source made stereo\n"
        "(--invert turning one side over), a 24-bit, 32-bit or float source reduced to 16 bits with TPDF\n"
        "dither (--dither). A source already in CD format is nothing to do (exit status 0).\n"
        "Example: velt cd-format master96k24.wav   (makes a CD track of an archive master)\n";
    AddToolCommand(
        app, context, [] { return MakeCdFormatTool(); }, text);
  }
  {
    ToolCommandText text;
    text.summary = "Convert a soundfile to another sample format or rate (16, 24, 32-bit PCM or float)";
    // Only the destination's help is replaced here; the source argument keeps whatever help
    // AddToolCommand gives it.
    text.destinationHelp =
        "The result; default: the source's name with the format, as take-16bit.wav, in its folder";
    text.footer =
        "Velt reads and writes 8-, 16-, 24- and 32-bit PCM and 32-bit float at 1 Hz to 384 kHz. A shorter\n"
        "word than the source's, or a new rate, is reached with TPDF dither unless --dither says otherwise;\n"
        "widening is exact. The channels stay. A file already in the format asked for is nothing to do.\n"
        "Examples: velt convert master.wav --bits 16 --rate 44100\n"
        "          velt convert take16.wav take24.wav --bits 24\n";
    AddToolCommand(
        app, context, [] { return MakeConvertTool(); }, text);
  }
  {
    ToolCommandText text;
    text.summary = "Give headerless PCM samples (a RAW file) a WAVE header";
    text.sourceHelp = "Headerless PCM samples (not a .wav file)";
    text.destinationHelp =
        "The soundfile; default: the input's name with .wav (.WAV beside an upper-case .RAW)";
    text.footer =
        "An input of an odd number of bytes can only be 8-bit mono; one whose size is not a multiple of 4\n"
        "cannot be 16-bit stereo. Example: velt raw2wav side_a.raw --rate 22050 --channels 1\n";
    // Unlike the other blocks, this one keeps the returned ToolCommand, because its source option
    // gets a transform afterwards.
    const ToolCommand raw = AddToolCommand(
        app, context, [] { return MakeRawToWavTool(); }, text);
    // A RAW file has no header to tell it by, so its name is all there is: an existing file whose
    // extension differs only in case (rt.raw for rt.RAW) is the one meant, as for every companion file.
    raw.app->get_option("source")->transform(CLI::Validator(
        [](std::string& source) {
          // The transform may rewrite the string in place. It always returns an empty string,
          // which CLI11 takes as acceptance, so a name that matches nothing passes on unchanged
          // for the tool to report.
          std::error_code ec;
          // Only a name that does not exist is looked for again. The error_code overload of exists
          // returns false on failure, so an unreadable path is treated as missing.
          if (!std::filesystem::exists(source, ec)) {
            const std::string companion = CompanionFile(source, Extension(source));
            // The companion name is taken only if a file by that name exists; otherwise the source
            // stays as typed.
            if (std::filesystem::exists(companion, ec)) source = companion;
          }
          return std::string();
        },
        "", "the RAW file, its extension in any case"));
  }
  {
    ToolCommandText text;
    text.summary = "Take the WAVE header off a soundfile, leaving headerless PCM samples (a RAW file)";
    text.sourceHelp = "The soundfile";
    text.destinationHelp =
        "The RAW file (not .wav); default: the input's name with .raw (.RAW beside an upper-case .WAV)";
    text.footer =
        "Only the sample data is kept, as it is stored (8-bit unsigned, 16-bit signed little-endian).\n"
        "Example: velt wav2raw take.wav\n";
    AddToolCommand(
        app, context, [] { return MakeWavToRawTool(); }, text);
  }
}

}  // namespace velt::shell
