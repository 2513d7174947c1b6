// velt eq (the graphic equalizer) and velt eq-preset (its presets file).
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/data_folder.h"
#include "core/store_lock.h"
#include "core/wave_file.h"
#include "shell/tool_command.h"
#include "shell/toolbox_commands.h"
#include "terminal/console.h"
#include "terminal/json.h"
#include "toolbox/equalizer_bank.h"
#include "toolbox/equalizer_engine.h"
#include "toolbox/equalizer_presets.h"
#include "toolbox/toolbox_texts.h"

namespace velt::shell {

namespace {

// What velt eq reads besides the table: the gains all at once, or a preset.
struct EqOptions {
  std::vector<int> gains;  // dB, lowest band first
  std::string preset;
};

// The band labels for this rate, separated by spaces, used in the message about a wrong number of
// --gains values.
std::string Labels(int rate) {
  std::string text;
  for (int b = 0; b < BandCount(rate); ++b)
    text += (b ? " " : "") + BandLabel(rate, b);
  return text;
}

// What a presets command does with a presets file that reads as damaged.
enum class DamagedPresets {
  Refuse,    // a look: the message, and the command fails
  SetAside,  // a change: the file is kept aside and a new one starts from the factory presets
};

// Sets *path before anything else, so the caller can name the file even on failure. A missing file
// yields the factory presets and an unreadable one fails. A damaged file always gets an error
// message, and then either fails or is set aside, depending on the damaged argument.
std::optional<EqualizerPresets> LoadPresets(UserInterface& ui, std::string* path,
                                            DamagedPresets damaged = DamagedPresets::Refuse) {
  *path = PresetFilePath(ui);
  if (path->empty()) {
    ui.Error("The program's data folder cannot be had, so there is no presets file.");
    return std::nullopt;
  }
  EqualizerPresets presets;
  std::string problem;
  switch (presets.Load(*path, &ui, &problem)) {
    case PresetFileState::Loaded:
      return presets;
    case PresetFileState::Missing:
      // Gone since PresetFilePath made it: the factory presets, as for a new file.
      return FactoryPresets();
    case PresetFileState::Unreadable:
      ui.Error(fmt::format("The presets file {} cannot be read ({}).", *path, problem));
      return std::nullopt;
    case PresetFileState::Damaged:
      break;
  }
  const std::string damage = fmt::format(
      "The presets file {} is damaged ({}); it holds no presets that can be read.", *path, problem);
  ui.Error(damage);
  if (damaged == DamagedPresets::Refuse) return std::nullopt;
  // Never written over: what is left of the user's presets may still be recovered from it.
  const std::string aside = SetDamagedAside(*path, ui);
  if (aside.empty()) return std::nullopt;
  ui.Warning(fmt::format(
      "The damaged presets file was kept as {}; a new one starts with the factory presets.", aside));
  return FactoryPresets();
}

// The band rows from --gains or --preset, for the source's layout.
bool FillBands(const EqOptions& o, const ToolCommandLine& line, ParameterValues& values, UserInterface& ui) {
  if (o.gains.empty() && o.preset.empty()) {
    ui.Error("Give the gains (--gains) or a preset (--preset).");
    return false;
  }
  int rate = 0;
  {
    WaveFile probe;
    // A source that cannot be read is the run's to report.
    if (!probe.Open(line.source, kOpenRead)) return true;
    rate = probe.Header().samplesPerSec;
  }
  const int bands = BandCount(rate);
  SliderValues sliders{};
  if (!o.preset.empty()) {
    std::string path;
    const auto presets = LoadPresets(ui, &path);
    if (!presets) return false;
    const int index = presets->Find(o.preset);
    if (index < 0) {
      ui.Error(
          fmt::format("There is no preset \"{}\" in {}; 'velt eq-preset list' shows them.", o.preset, path));
      return false;
    }
    // A preset row is chosen for the source's band count.
    sliders = presets->Select(index, bands, ui);
  } else {
    // The gains must match the band count exactly. Three values for a layout of ten bands are
    // refused, with the labels listed.
    if (static_cast<int>(o.gains.size()) != bands) {
      ui.Error(fmt::format(
          "At {} Hz the equalizer has {} bands ({} Hz); --gains needs {} values, lowest band first.", rate,
          bands, Labels(rate), bands));
      return false;
    }
    // A slider value v shows as a gain of −v dB.
    for (int b = 0; b < bands; ++b)
      sliders[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(-o.gains[static_cast<std::size_t>(b)]);
  }
  // All kMaxBands keys are set, and bands past the layout stay 0 dB from the zeroed sliders.
  // Negating again restores the user's gain: --gains 6 becomes slider -6 and then value 6.
  for (int b = 0; b < kMaxBands; ++b)
    values.Set(EqualizerGainKey(b), -sliders[static_cast<std::size_t>(b)]);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// eq-preset

struct PresetOptions {
  // With rate 0, the layout comes from bands, which defaults to 10.
  std::string name;
  std::vector<int> gains;
  int bands = 10;
  int rate = 0;
  bool yes = false;
};

// A positive --rate takes the band count of that rate; otherwise --bands is used.
int BandsOf(const PresetOptions& o) {
  return o.rate > 0 ? BandCount(o.rate) : o.bands;
}

// Shows each gain, the negated slider value, right-aligned in four columns with spaces between.
std::string GainsText(const SliderValues& sliders, int bands) {
  std::string text;
  for (int b = 0; b < bands; ++b)
    text += fmt::format("{}{:>4}", b ? " " : "", -sliders[static_cast<std::size_t>(b)]);
  return text;
}

// The same gains as GainsText, as JSON array items.
std::vector<std::string> GainsJson(const SliderValues& sliders, int bands) {
  std::vector<std::string> values;
  for (int b = 0; b < bands; ++b)
    values.push_back(std::to_string(-sliders[static_cast<std::size_t>(b)]));
  return values;
}

// Uses the Refuse setting, so listing never moves a damaged presets file. Every preset shows its
// 10-, 9- and 8-band rows. JSON adds a definedN flag for each row, and the text marks a row whose
// layout is not defined with "?".
int ListPresets(ShellContext& context) {
  WatchedUserInterface ui(context.ui);
  std::string path;
  const auto presets = LoadPresets(ui, &path);
  if (!presets) return kExitFailure;
  if (context.json) {
    std::vector<std::string> items;
    for (int i = 0; i < presets->Count(); ++i) {
      JsonObject item;
      item.Add("name", presets->Name(i)).Add("factory", presets->IsFactory(i));
      for (int bands : {10, 9, 8}) {
        item.Add(fmt::format("defined{}", bands), (presets->Flags(i) & LayoutFlag(bands)) != 0);
        item.AddRaw(fmt::format("gains{}", bands), JsonArray(GainsJson(presets->Row(i, bands), bands)));
      }
      items.push_back(item.str());
    }
    Print("{}\n", JsonObject().Add("file", path).AddRaw("presets", JsonArray(items)).str());
    return kExitOk;
  }
  Print("{} ({} of {} presets; * factory, gains in dB lowest band first)\n", path, presets->Count(),
        kMaxPresets);
  for (int i = 0; i < presets->Count(); ++i) {
    Print("{}{}\n", presets->IsFactory(i) ? text::kFactoryPrefix : "  ", presets->Name(i));
    for (int bands : {10, 9, 8}) {
      const bool defined = (presets->Flags(i) & LayoutFlag(bands)) != 0;
      Print("    {:>2} bands{} {}\n", bands, defined ? ": " : "? ", GainsText(presets->Row(i, bands), bands));
    }
  }
  return kExitOk;
}

enum class PresetChange { Add, Save, Remove };

// Adds, saves or removes one preset. The presets are read, changed and saved while the lock is
// held, and a damaged presets file is set aside and replaced by the factory presets.
int ChangePresets(ShellContext& context, const PresetOptions& o, PresetChange change) {
  if (o.yes) context.ui.SetAssumeYes(true);
  WatchedUserInterface ui(context.ui);
  const std::string file = ProgramDataFile("eql");
  // Held from the read to the write: two changes at once would lose one of them.
  StoreLock lock;
  if (file.empty() || !lock.Take(file, ui)) {
    if (file.empty()) ui.Error("The program's data folder cannot be had, so there is no presets file.");
    return kExitFailure;
  }
  std::string path;
  auto presets = LoadPresets(ui, &path, DamagedPresets::SetAside);
  if (!presets) return kExitFailure;
  const int bands = BandsOf(o);
  const int index = presets->Find(o.name);
  bool changed = false;
  // Save and remove need a preset that already exists; add does not check here.
  if (change == PresetChange::Remove || change == PresetChange::Save) {
    if (index < 0) {
      ui.Error(fmt::format("There is no preset \"{}\" in {}.", o.name, path));
      return kExitUsage;
    }
  }
  if (change == PresetChange::Remove) {
    changed = presets->Remove(index, ui);
  } else {
    // Names must have 1 to kPresetNameSize-1 characters, so there is room for a terminator within
    // the size.
    if (o.name.empty() || o.name.size() >= kPresetNameSize) {
      ui.Error(fmt::format("A preset's name has 1 to {} characters.", kPresetNameSize - 1));
      return kExitUsage;
    }
    SliderValues sliders{};
    // The gains must match the chosen layout's band count, from --bands or from --rate.
    if (static_cast<int>(o.gains.size()) != bands) {
      ui.Error(fmt::format("A preset for {} bands needs {} gains, lowest band first.", bands, bands));
      return kExitUsage;
    }
    for (int b = 0; b < bands; ++b)
      sliders[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(-o.gains[static_cast<std::size_t>(b)]);
    changed = change == PresetChange::Add ? presets->Add(o.name, bands, sliders, ui).has_value()
                                          : presets->Store(index, bands, sliders, ui);
  }
  // A refused change with an error shown is a failure; without one it counts as cancelled.
  if (!changed) return ui.ErrorShown() ? kExitFailure : kExitCancelled;
  // Saved while the lock is still held, so no other change can come between the read and the
  // write.
  if (!presets->Save(path, ui)) return kExitFailure;
  if (!context.json) {
    // In JSON mode a successful change prints nothing.
    Print("{} \"{}\" in {}.\n", change == PresetChange::Remove ? "Removed" : "Stored", o.name, path);
  }
  return kExitOk;
}

// Only add and save take gains and a layout. Each gain is limited to ±kSliderLimit and must be
// given as one comma-separated word, and --rate cannot be combined with --bands.
void AddPresetChange(CLI::App* presets, ShellContext& context, PresetChange change, const char* name,
                     const char* description) {
  auto o = std::make_shared<PresetOptions>();
  CLI::App* command = presets->add_subcommand(name, description);
  command->add_option("name", o->name, "The preset's name")->required();
  if (change != PresetChange::Remove) {
    command->add_option("--gains", o->gains, "Gains in dB, -15 to 15, lowest band first, separated by commas")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::Range(-kSliderLimit, kSliderLimit))
        ->required();
    auto* bands = command->add_option("--bands", o->bands, "The layout: 8, 9 or 10 bands")
                      ->check(CLI::IsMember({8, 9, 10}))
                      ->capture_default_str();
    command->add_option("--rate", o->rate, "The layout of this sampling frequency instead of --bands")
        ->check(CLI::Range(1, 1000000))
        ->excludes(bands);
  }
  command->add_flag("-y,--yes", o->yes,
                    "Answer Yes to the question (changing an existing preset, removing one)");
  command->callback([&context, o, change] { context.exitCode = ChangePresets(context, *o, change); });
}

}  // namespace

// Builds velt eq on top of the shared tool command, with FillBands turning --gains or --preset
// into band parameters once the source is known. Also registers velt eq-preset with list, add,
// save and remove.
void AddEqualizerCommands(CLI::App& app, ShellContext& context) {
  auto o = std::make_shared<EqOptions>();
  ToolCommandText text;
  text.summary = "Raise or lower eight to ten frequency bands (a graphic equalizer)";
  text.footer =
      "Bands (Hz) by sampling frequency fs: 31.5 63 125 250 500 1000 2000 4000 up to 11025 Hz, and 8000 up "
      "to\n"
      "22050 Hz, and 16000 above; between those rates the bands move down by fs/11025, fs/22050 or "
      "fs/44100.\n"
      "Limits: each gain from -15 to 15 dB, reached at the band's centre; the lowest and highest bands shelve\n"
      "everything below and above them. At 0 dB everywhere the result is the source, sample for sample.\n"
      "When the result clips, a warning says so and the result is kept.\n"
      "A range is equalized with 256 samples of warm-up before it. Ctrl-C stops the run (exit status 3).\n"
      "Examples:\n"
      "  velt eq take.wav --gains 6,3,0,0,0,0,0,-3,-6,-9\n"
      "  velt eq take.wav warm.wav --preset \"Rumble cut\" --linear-phase\n";
  const ToolCommand eq = AddToolCommand(
      app, context, [] { return MakeEqualizerTool(); }, text,
      [o](const ToolCommandLine& line, ParameterValues& values, UserInterface& ui) {
        return FillBands(*o, line, values, ui);
      });
  auto* gains =
      eq.app
          ->add_option("--gains", o->gains,
                       "Band gains in dB, -15 to 15, lowest band first, separated by commas (8, 9 or 10 "
                       "values by the sampling frequency)")
          ->delimiter(',')
          // One comma-separated word: the file names after it are not gains.
          ->allow_extra_args(false);
  auto* preset = eq.app->add_option("--preset", o->preset,
                                    "Take the gains from this preset (see 'velt eq-preset list')");
  // Giving both is refused at parse time; giving neither is left to FillBands to report.
  gains->excludes(preset);

  CLI::App* presets = app.add_subcommand("eq-preset", "List, add, change and remove the equalizer's presets");
  presets->require_subcommand(1);
  presets->footer(
      "The presets live in vazivur.eql in the program's data folder ($VELT_DATA_DIR, else\n"
      "$XDG_DATA_HOME/velt or ~/.local/share/velt), at most 30 of them, each with a row of gains for the 8-, "
      "9-\n"
      "and 10-band layouts. Factory presets (marked *) can neither be changed nor removed.\n"
      "Examples:\n"
      "  velt eq-preset list\n"
      "  velt eq-preset add \"Old 78\" --gains 6,3,0,0,0,0,-3,-9,-12,-15\n"
      "  velt eq-preset save \"Old 78\" --bands 8 --gains 6,3,0,0,0,0,-3,-9");
  CLI::App* list = presets->add_subcommand("list", "Show every preset with its gains in each layout");
  // --json on list sets the shell-wide JSON flag that ListPresets reads.
  list->add_flag("--json", context.json, "Print the presets as JSON");
  list->callback([&context] { context.exitCode = ListPresets(context); });
  AddPresetChange(presets, context, PresetChange::Add, "add",
                  "Add a preset; from one layout the others are filled from its highest bands");
  AddPresetChange(presets, context, PresetChange::Save, "save",
                  "Store new gains into a preset's row of a layout");
  AddPresetChange(presets, context, PresetChange::Remove, "remove", "Remove a preset");
}

}  // namespace velt::shell
