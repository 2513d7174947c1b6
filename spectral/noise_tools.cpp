/*
 * Offers DeNoise and DeHiss as command-line tools: it builds each tool's parameter table, with
 * help text taken from the tables the engine uses, turns parsed values into NoiseReductionSettings
 * and runs NoiseReducer. A NoiseReductionTool is driven through Configure (settings, NoisePrint,
 * request check), CheckRun (planning a range without opening files), Run (open files, optional
 * hiss measurement, reduction) and Descriptor (settings plus the last Run's ratio). Settings, the
 * source format, the current NoisePrint and the last result live in the tool object between these
 * calls. DeHiss's default gain is the marker kMeasuredGain, which makes Run measure the source's
 * hiss before reducing.
 */
#include "spectral/noise_tools.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "core/data_folder.h"
#include "core/wave_file.h"
#include "run/collecting_user_interface.h"
#include "spectral/current_noise_print.h"
#include "spectral/hiss_level.h"
#include "spectral/noise_print_library.h"
#include "spectral/noise_reducer.h"
#include "spectral/spectral_tools.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// "44100 Hz, 16 bits, stereo".
std::string FormatText(std::int64_t rate, int bits, int channels) {
  // Any count other than 1 or 2 is written as a number, e.g. "6 channels".
  return fmt::format("{} Hz, {} bits, {}", rate, bits,
                     channels == 1   ? "mono"
                     : channels == 2 ? "stereo"
                                     : fmt::format("{} channels", channels));
}

}  // namespace

namespace {

// "Very small" -> "very-small", the word the command line and the help use.
std::string Word(const char* label) {
  // Spaces become hyphens and letters are lowercased, so "Very large" becomes "very-large".
  std::string out;
  for (const char* p = label; *p; ++p)
    out.push_back(*p == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  return out;
}

// A float setting as the user would type it (0.05, not the float's 0.0500000007).
double Typed(float value) {
  // fmt's "{}" writes the shortest text that reads back as the same float, so strtod receives the
  // decimal as typed.
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// Lists every entry with its preset, e.g. for DeNoise "a number from 0.01 to 20.0, or a list
// entry: very-small 0.05, ... (default 0.16)". DeHiss names the measured default instead of a
// number.
std::string ValueHelp(NoiseTool tool) {
  const auto presets = ValuePresets(tool);
  const auto steps = ScrollSteps(tool);
  std::vector<std::string> entries;
  for (int i = 0; i < kListEntries; ++i) {
    entries.push_back(
        fmt::format("{} {}", Word(ListLabel(i)), FormatValue(presets[static_cast<std::size_t>(i)])));
  }
  if (tool == NoiseTool::DeHiss) {
    return fmt::format(
        "a number from {} to {}, a list entry: {}, or measured (the default): the level of the hiss in the "
        "quietest stretches of the source",
        FormatValue(steps.front()), FormatValue(steps.back()), fmt::join(entries, ", "));
  }
  return fmt::format("a number from {} to {}, or a list entry: {} (default {})", FormatValue(steps.front()),
                     FormatValue(steps.back()), fmt::join(entries, ", "),
                     FormatValue(NoiseReductionSettings::Defaults(tool).value));
}

enum class ListKind { FrameSize, SmoothingRange, Overlay };

// Each entry with what it means, from the same table the engine uses.
std::string GeometryHelp(ListKind kind) {
  std::vector<std::string> entries;
  for (int i = 0; i < kListEntries; ++i) {
    // Passing i for all three indices reads entry i of every table at once; each kind uses only
    // one field.
    const FrameGeometry g = Geometry(i, i, i);
    std::string figure;
    switch (kind) {
      case ListKind::FrameSize:
        figure = fmt::format("{}", g.m);
        break;
      case ListKind::SmoothingRange:
        figure = fmt::format("{}", g.v);
        break;
      case ListKind::Overlay: {
        // Recovers the sixteenths from c and reduces them: entry 3 has c = 384 of m = 1024, which
        // is 6/16 and is shown as "3/8"; entry 4 is shown as "1/2".
        const int sixteenths = g.c * 16 / g.m;
        const int common = std::gcd(sixteenths, 16);
        figure = fmt::format("{}/{}", sixteenths / common, 16 / common);
        break;
      }
    }
    entries.push_back(fmt::format("{} {}", Word(ListLabel(i)), figure));
  }
  return fmt::format("{}", fmt::join(entries, ", "));
}

// Each entry's value is its index, which is what the settings store.
std::vector<ListEntry> ListEntries(bool carving) {
  std::vector<ListEntry> entries;
  const int count = carving ? kCarvingEntries : kListEntries;
  for (int i = 0; i < count; ++i)
    entries.push_back({Word(carving ? CarvingLabel(i) : ListLabel(i)), static_cast<double>(i), {}});
  return entries;
}

// value must be a valid index of the list, since the help text reads the default's word from
// entries[value]; maximum is the last index.
ParameterSpec Choice(const char* key, const char* label, bool carving, int value, std::string help) {
  ParameterSpec row;
  row.key = key;
  row.label = label;
  row.kind = ParameterKind::Choice;
  row.entries = ListEntries(carving);
  row.defaultValue = value;
  row.maximum = static_cast<double>(row.entries.size()) - 1.0;
  row.help = std::move(help) + " (default " + row.entries[static_cast<std::size_t>(value)].word + ")";
  return row;
}

ParameterTable MakeTable(NoiseTool tool) {
  const bool deNoise = tool == NoiseTool::DeNoise;
  const NoiseReductionSettings d = NoiseReductionSettings::Defaults(tool);
  const auto presets = ValuePresets(tool);
  std::vector<ParameterSpec> rows;

  ParameterSpec value;
  value.key = NoiseValueKey(tool);
  value.label = deNoise ? "Weight" : "Gain";
  // Typed makes the default appear as 0.16, not as the float's longer expansion.
  value.defaultValue = Typed(d.value);
  // The dialog refuses values outside these limits, below its scroll steps' ends.
  value.minimum = deNoise ? 0.01 : 0.0;
  value.maximum = deNoise ? 20.0 : 10.0;
  value.rangeText = deNoise ? text::kWeightOutOfRange : text::kGainOutOfRange;
  value.entries = ListEntries(false);
  for (std::size_t i = 0; i < value.entries.size(); ++i)
    value.entries[i].value = Typed(presets[i]);
  if (!deNoise) {
    // A fixed level guessed for every recording takes music from quiet ones and leaves the hiss of
    // noisy ones: unless a gain is given, DeHiss measures the hiss of the source.
    value.entries.push_back({"measured", kMeasuredGain, {}});
    value.defaultValue = kMeasuredGain;
  }
  value.help =
      (deNoise
           ? "How much noise is taken away: the noise is taken as the NoisePrint's spectrum times 5 x weight; "
           : "The hiss level assumed, one unit per 10 dB of hiss power; ") +
      ValueHelp(tool);
  rows.push_back(value);
  rows.push_back(Choice("frame-size", "Frame size", false, d.frameSize,
                        "Frame of the analysis, in samples: " + GeometryHelp(ListKind::FrameSize)));
  rows.push_back(
      Choice("smoothing-range", "Smoothing range", false, d.smoothingRange,
             "How long each bin's estimate of the sound carries over from frame to frame (longer "
             "leaves fewer stray tones of the noise, shorter follows onsets faster); a range needs "
             "half this many frames of sound on each side: " +
                 GeometryHelp(ListKind::SmoothingRange)));
  rows.push_back(Choice(
      "carving", "Frequency carving", true, d.frequencyCarving,
      "Frequency carving: how much more the top of the spectrum is attenuated: " + [] {
        std::string words;
        for (const ListEntry& e : ListEntries(true))
          words += (words.empty() ? "" : ", ") + e.word;
        return words;
      }()));
  rows.push_back(
      Choice("overlay", "Overlay", false, d.overlay,
             "Overlap of consecutive frames, as a share of the frame: " + GeometryHelp(ListKind::Overlay)));
  // Only DeNoise takes a NoisePrint name; LoadNoisePrint reads it in Configure.
  if (deNoise) {
    ParameterSpec print;
    print.key = "noiseprint";
    print.label = "NoisePrint";
    print.kind = ParameterKind::Text;
    print.help = "Make this NoisePrint of the library current first (it stays current afterwards)";
    rows.push_back(print);
  }
  return ParameterTable(std::move(rows));
}

class NoiseReductionTool final : public Tool {
 public:
  explicit NoiseReductionTool(NoiseTool tool)
      : tool_(tool), settings_(NoiseReductionSettings::Defaults(tool)) {}

  std::string Key() const override { return NoiseToolKey(tool_); }
  std::string Caption() const override { return NoiseToolCaption(tool_); }
  ToolCode Code() const override {
    return tool_ == NoiseTool::DeNoise ? ToolCode::DeNoise : ToolCode::DeHiss;
  }
  const ParameterTable& Parameters() const override { return NoiseParameterTable(tool_); }
  ToolAbilities Abilities() const override { return {true, true, false, true}; }
  RunOptions FrameOptions() const override {
    RunOptions options;
    options.offerRegistration = true;
    return options;
  }

  // Runs before CheckRun and Run, whose jobs are built from the settings_, format_ and noisePrint_
  // stored here. The NoisePrint is loaded before the request is checked, so the check sees the
  // print the user named.
  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    Refusals refusals;
    settings_ = NoiseSettingsOf(tool_, values);
    measure_ = tool_ == NoiseTool::DeHiss && settings_.value == kMeasuredGain;
    // Until the run measures it, the checks see a gain within the limits.
    if (measure_) settings_.value = NoiseReductionSettings::Defaults(tool_).value;
    format_ = source;
    if (tool_ == NoiseTool::DeNoise && !LoadNoisePrint(values.Text("noiseprint"), refusals)) return refusals;
    NoiseReductionRequest request;
    request.tool = tool_;
    request.settings = settings_;
    request.sourceFormat = &format_;
    request.noisePrint = &noisePrint_;
    if (const auto refusal = CheckNoiseReductionRequest(request)) {
      refusals.messages.push_back(*refusal);
      // Only the two NoisePrint refusals set refusals.source; the other refusals leave it false.
      refusals.source = *refusal == text::kNoisePrintNotSelected || *refusal == text::kIncompatibleNoisePrint;
      if (*refusal == text::kIncompatibleNoisePrint) {
        // The system's text names neither the noiseprint nor the formats; on a command line the user
        // needs both to choose another.
        const NoisePrintRecord& r = noisePrint_.Record();
        refusals.messages.push_back(
            fmt::sprintf(text::kNoisePrintFormats, noisePrint_.Name(),
                         FormatText(r.samplesPerSec, r.bitsPerSample, r.channels),
                         FormatText(source.samplesPerSec, source.bitsPerSample, source.channels)));
      }
      if (*refusal == text::kNoisePrintNotSelected) {
        refusals.messages.emplace_back(
            "NoisePrint: none. Take one from a stretch of noise with 'velt noiseprint take SOURCE --block "
            "START:END', or make one of the library current with --noiseprint NAME.");
      }
    }
    return refusals;
  }

  // Builds the job but opens no file; PlanNoiseReduction reports its refusals through the
  // collecting interface, and they are returned only when it gives no plan. The end is clipped to
  // the source, so a range running past the file is planned up to its last frame.
  Refusals CheckRun(const RunPlan& asked) override {
    const RunRange& range = asked.range;
    const std::int64_t length = asked.sourceLength;
    // A range that starts outside the source is the frame's to refuse.
    NoiseReductionJob job = Job(nullptr);
    if (!range.WholeFile()) {
      if (range.start < 0 || range.start >= length) return {};
      job.range = NoiseRange::Block;
      job.start = range.start;
      job.end = std::min(range.end, length);
    }
    CollectingUserInterface collected;
    job.ui = &collected;
    Refusals refusals;
    if (!PlanNoiseReduction(job, format_.channels, length, {})) {
      refusals.messages = std::move(collected.messages);
      refusals.source = true;
    }
    return refusals;
  }

  // The gain is measured before Job is called, because Job copies settings_.value into the job. A
  // stretch-only run writes only the range into a fresh file (Window with rangeOnlyOutput); any
  // other partial run is a Block run over the range.
  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    WaveFile source(&run.ui), destination(&run.ui);
    if (!OpenRunFiles(run, source, destination)) return RunStatus::Failed;
    const RunRange& range = run.plan.range;
    const bool whole = range.WholeFile() && !run.stretchOnly;
    if (measure_ && !MeasureGain(source, run.ui, figures)) return RunStatus::Failed;
    NoiseReductionJob job = Job(&run.ui);
    job.source = &source;
    job.output = &destination;
    job.progress = &run.progress;
    if (run.stretchOnly) {
      job.range = NoiseRange::Window;
      job.rangeOnlyOutput = true;
    } else if (!whole) {
      job.range = NoiseRange::Block;
    }
    if (!whole) {
      job.start = range.start;
      job.end = range.end;
    }
    NoiseReducer reducer(job);
    RunStatus status = reducer.Construct();
    // Process runs only after a successful Construct, while Release and the result copy run in
    // every case, so figures.samples also reports a run that failed partway.
    if (status == RunStatus::Done) status = reducer.Process();
    reducer.Release();
    result_ = reducer.Result();
    figures.samples = result_.samplesWritten;
    // A failed run that wrote nothing deletes the file only when it is a new result (whole file or
    // stretch only); a Block output is a copy of the source and is closed, not deleted. BrokenOff
    // continues below like Done, keeping the part already written.
    if (status != RunStatus::Done && status != RunStatus::BrokenOff) {
      // A new result that never started leaves no empty file behind.
      if ((whole || run.stretchOnly) && result_.samplesWritten == 0) {
        destination.CloseAndDelete();
      } else {
        destination.Close();
      }
      return status;
    }
    // The file layer reports a failed close itself.
    if (!destination.Close()) return RunStatus::Failed;
    if (tool_ == NoiseTool::DeNoise) figures.jsonTexts.emplace_back("noisePrint", noisePrint_.Name());
    return status;
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    DeNoiseRecord record;
    record.value = settings_.value;
    record.smoothingRange = static_cast<std::int16_t>(settings_.smoothingRange);
    record.frequencyCarving = static_cast<std::int16_t>(settings_.frequencyCarving);
    record.frameSize = static_cast<std::int16_t>(settings_.frameSize);
    record.overlay = static_cast<std::int16_t>(settings_.overlay);
    if (tool_ == NoiseTool::DeNoise) record.noisePrintName = noisePrint_.Name();
    record.ratio = static_cast<float>(result_.ratio);
    return std::make_unique<NoiseReductionDescriptor>(Code(), record);
  }

 private:
  // The job points at the record inside noisePrint_, so it is valid only while this tool object
  // lives.
  NoiseReductionJob Job(UserInterface* ui) const {
    NoiseReductionJob job = NoiseReductionJob::From(tool_, settings_);
    if (tool_ == NoiseTool::DeNoise) job.noisePrint = &noisePrint_.Record();
    job.ui = ui;
    return job;
  }

  // The gain for the hiss of the whole source (a range run too: the hiss is the recording's, and its
  // quiet stretches may lie outside the range).
  bool MeasureGain(WaveFile& source, UserInterface& ui, ToolFigures& figures) {
    const std::optional<HissLevel> level = MeasureHiss(source);
    if (!level) return false;
    settings_.value = DeHissGainFor(*level, format_.bitsPerSample);
    settings_.valueListIndex = ListIndexForValue(tool_, settings_.value);
    if (level->frames == 0) {
      ui.Information(fmt::format("DeHiss: the source holds nothing but digital silence; gain {}.",
                                 FormatValue(settings_.value)));
    } else {
      const double belowFullScale = 10.0 * std::log10(level->variance / (32768.0 * 32768.0));
      ui.Information(fmt::format("DeHiss: hiss measured at {:.1f} dB below full scale; gain {:.2f}.",
                                 -belowFullScale, settings_.value));
    }
    figures.json.emplace_back("measuredGain", fmt::format("{:.2f}", settings_.value));
    return true;
  }

  // The current NoisePrint, after `name` (when given) made that library entry current and kept it so.
  bool LoadNoisePrint(const std::string& name, Refusals& refusals) {
    CollectingUserInterface collected;
    const std::string folder = ProgramDataFolder();
    bool loaded = false;
    if (folder.empty()) {
      collected.Error("There is no folder for the program's data: set VELT_DATA_DIR or HOME.");
    } else {
      noisePrint_.Load(folder, &collected);
      loaded = true;
      if (!name.empty()) {
        NoisePrintLibrary library(folder);
        loaded = library.Load(collected);
        const int index = loaded ? library.Find(name) : -1;
        if (loaded && index < 0) collected.Error(fmt::sprintf(text::kNoSuchNoisePrint, name));
        loaded = index >= 0 && library.Select(index, noisePrint_, collected) &&
                 noisePrint_.Save(folder, &collected);
      }
    }
    if (!loaded) {
      refusals.messages = std::move(collected.messages);
      refusals.source = true;
    }
    return loaded;
  }

  NoiseTool tool_;
  NoiseReductionSettings settings_;
  CurrentNoisePrint noisePrint_;
  WaveHeader format_{};
  NoiseReductionResult result_;
  bool measure_ = false;
};

}  // namespace

const char* NoiseToolKey(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? "denoise" : "dehiss";
}

const char* NoiseToolCaption(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? "DeNoise" : "DeHiss";
}

const char* NoiseValueKey(NoiseTool tool) {
  return tool == NoiseTool::DeNoise ? "weight" : "gain";
}

// Each table is built once, on the first call, and lives for the rest of the program, so the
// returned reference stays valid.
const ParameterTable& NoiseParameterTable(NoiseTool tool) {
  static const ParameterTable deNoise = MakeTable(NoiseTool::DeNoise);
  static const ParameterTable deHiss = MakeTable(NoiseTool::DeHiss);
  return tool == NoiseTool::DeNoise ? deNoise : deHiss;
}

// Starts from the defaults, then replaces the value and all four list choices with the parsed
// values. DeHiss's kMeasuredGain passes through as the value, and Configure recognises it.
NoiseReductionSettings NoiseSettingsOf(NoiseTool tool, const ParameterValues& values) {
  NoiseReductionSettings s = NoiseReductionSettings::Defaults(tool);
  s.value = static_cast<float>(values.Get(NoiseValueKey(tool)));
  s.valueListIndex = ListIndexForValue(tool, s.value);
  // Out-of-list choices are refused by the request check; until then they must not overflow.
  auto index = [&](const char* key) {
    const double v = values.Get(key);
    // Clamping before the cast keeps a huge number such as 1e12 inside int32 as 99, and a NaN or
    // infinite value becomes -1; the request check then refuses both as out of list.
    return static_cast<std::int32_t>(std::isfinite(v) ? std::clamp(v, -1.0, 99.0) : -1.0);
  };
  s.frameSize = index("frame-size");
  s.smoothingRange = index("smoothing-range");
  s.frequencyCarving = index("carving");
  s.overlay = index("overlay");
  return s;
}

std::unique_ptr<Tool> MakeNoiseTool(NoiseTool tool) {
  return std::make_unique<NoiseReductionTool>(tool);
}

}  // namespace velt
