/*
 * Makes DeClick a tool of the run session and holds the parameter rows it shares with DeDurev.
 * Configure resets the restoration parameters from the dialog's values and the source's rate and
 * channel count. Run then adds the range and file names from the plan, runs a DeClickEngine, and
 * passes on its counts, its histogram of alarm lengths and the names of the files written.
 * Descriptor builds the stored record from the parameters and result those two calls kept, so it
 * must come after them. ApplyRestorationValues maps the row keys onto the parameter fields.
 */
#include "restore/declick_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/companion_file.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "restore/declick_engine.h"
#include "restore/declick_record.h"
#include "restore/declick_texts.h"
#include "restore/restoration_parameters.h"

namespace velt {

namespace {

// A float setting as the user would type it (0.05, not the float's 0.0500000007).
double Typed(float value) {
  // fmt's "{}" prints the shortest text that reads back as the same float, so 0.05f prints as
  // "0.05", and strtod then gives the double 0.05.
  return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

// Out-of-range values are refused by the table after Configure; until then they must not overflow.
std::uint16_t Count(double value) {
  // Casting an out-of-range double to uint16 is undefined, so NaN and infinities become 0 and
  // other values are clamped first; 70000 gives 65535, -3 gives 0, and 50.7 is truncated to 50.
  return static_cast<std::uint16_t>(std::isfinite(value) ? std::clamp(value, 0.0, 65535.0) : 0.0);
}

std::uint16_t Flag(const ParameterValues& values, const char* key) {
  return values.On(key) ? 1 : 0;
}

// A JSON number array of the alarm lengths found, [{"length":L,"count":N}...].
std::string HistogramJson(const std::array<std::int64_t, DeClickEngine::kHistogramSize>& histogram) {
  std::string out = "[";
  // Index 0 is never written out; empty lengths are skipped, and a comma goes before every entry
  // but the first, which is detected by out being longer than the opening "[". Counts 2 at length
  // 3 and 1 at length 5 give [{"length":3,"count":2},{"length":5,"count":1}].
  for (std::size_t length = 1; length < histogram.size(); ++length) {
    if (histogram[length] == 0) continue;
    out +=
        fmt::format("{}{{\"length\":{},\"count\":{}}}", out.size() > 1 ? "," : "", length, histogram[length]);
  }
  return out + "]";
}

class DeClickTool final : public Tool {
 public:
  std::string Key() const override { return "declick"; }
  std::string Caption() const override { return "DeClick"; }
  ToolCode Code() const override { return ToolCode::DeClick; }
  const ParameterTable& Parameters() const override { return DeClickParameterTable(); }
  ToolAbilities Abilities() const override { return {true, false, false, true}; }
  RunOptions FrameOptions() const override {
    RunOptions options;
    options.restorationSource = true;
    options.offerRegistration = true;
    options.defaultName = "ZUDOR.WAV";
    options.detectionFile = true;
    return options;
  }

  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    // Resetting first means no value from an earlier Configure survives into this run.
    parameters_ = RestorationParameters{};
    ApplyRestorationValues(values, parameters_, source.samplesPerSec);
    parameters_.speechAndMusic = Flag(values, "speech");
    parameters_.extraOutput = Flag(values, "extra-output");
    // 1 makes the detector decide, with its alarms written to the detection file.
    parameters_.writeDetection = 1;
    channels_ = source.channels;
    return {};
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    const RunRange& range = run.plan.range;
    RestorationParameters& p = parameters_;
    // A whole-file run leaves all three range fields 0; a range run sets rangeGiven and narrows
    // the plan's positions to 32 bits.
    p.rangeGiven = range.WholeFile() ? 0 : 1;
    p.rangeStart = static_cast<std::int32_t>(range.WholeFile() ? 0 : range.start);
    p.rangeEnd = static_cast<std::int32_t>(range.WholeFile() ? 0 : range.end);
    RestorationFiles files;
    files.source = run.plan.source;
    files.destination = run.plan.destination;
    files.detection = run.plan.detection;
    files.extraOutput = CompanionFile(run.plan.destination, "raw");
    files.history = run.history;

    DeClickEngine engine(run.ui, channels_);
    // Only the out-of-memory code is handled here; every other outcome reaches the session through
    // engine.Status() at the end.
    if (engine.Run(p, result_, files, &run.progress) == kEngineOutOfMemory) {
      run.ui.Error(text::kOutOfMemory);
      return RunStatus::OutOfMemory;
    }
    figures.samples = engine.Figures().samples;
    figures.interventions = engine.Figures().interventions;
    figures.written.push_back("alarms in " + files.detection);
    // The raw file is named in the report only when extra output was asked for and postfiltering
    // is on with a positive factor.
    if (p.extraOutput && !p.postfilteringOff && p.postfiltering > 0) {
      figures.written.push_back("the signal before postfiltering in " + files.extraOutput);
      figures.jsonTexts.emplace_back("extraOutput", files.extraOutput);
    }
    figures.json.emplace_back("histogram", HistogramJson(engine.Histogram()));
    return engine.Status();
  }

  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    // Builds the record from the parameters_ and result_ that the last Configure and Run left.
    return std::make_unique<DeClickDescriptor>(ToolCode::DeClick,
                                               DeClickRecord::FromRun(parameters_, result_, channels_));
  }

  std::string Report(const RunFigures& figures) const override { return RestorationReport(figures); }

 private:
  RestorationParameters parameters_;
  RunResult result_;
  int channels_ = 1;
};

}  // namespace

// The order of the rows is relied on below: indices 3 to 6 are max-alarm and the three switches.
std::vector<ParameterSpec> RestorationParameterRows() {
  const RestorationParameters d{};
  auto number = [](const char* key, const char* label, const char* unit, double value, double minimum,
                   double maximum, const char* refusal, const char* help) {
    ParameterSpec row;
    row.key = key;
    row.label = label;
    row.unit = unit;
    row.defaultValue = value;
    row.minimum = minimum;
    row.maximum = maximum;
    row.rangeText = refusal;
    row.help = help;
    return row;
  };
  auto flag = [](const char* key, const char* label, const char* help) {
    ParameterSpec row;
    row.key = key;
    row.label = label;
    row.kind = ParameterKind::Switch;
    row.maximum = 1;
    row.help = help;
    return row;
  };
  // Each number row carries its own bounds and the refusal text shown when a value falls outside
  // them.
  std::vector<ParameterSpec> rows = {
      number("smoothing", "Smoothing factor", "", Typed(d.smoothing), 0, 5, text::kBadSmoothing,
             "Smoothing factor of the whole signal"),
      number("threshold", "Detection threshold", "", Typed(d.threshold), 3, 10, text::kBadThreshold,
             "Detection threshold: lower finds more clicks"),
      number("postfilter", "Postfiltering factor", "", Typed(d.postfiltering), 0, 2, text::kBadPostfiltering,
             "Postfiltering factor"),
      number("max-alarm", "Maximum length of detection alarms", "samples", kAutoAlarmLength, 1, 100,
             text::kBadMaxAlarmLength,
             "Maximum length of detection alarms, in samples: longer clicks are only partly repaired; "
             "auto is 50 up to 44.1 kHz and the same 1.1 ms at higher rates (at most 100)"),
      flag("no-detection", "Outlier detection off",
           "Outlier detection off: only smoothing and postfiltering act"),
      flag("no-smoothing", "Smoothing off", "Smoothing off"),
      flag("no-postfilter", "Postfiltering off", "Postfiltering off"),
  };
  // Max-alarm takes whole numbers, and the entry names kAutoAlarmLength "auto", since -1 lies
  // outside 1 to 100.
  rows[3].kind = ParameterKind::Whole;
  rows[3].entries = {{"auto", kAutoAlarmLength, "50 samples up to 44.1 kHz, the same time above"}};
  // The switches default to the RestorationParameters defaults for the three off flags.
  rows[4].defaultValue = d.detectionOff;
  rows[5].defaultValue = d.smoothingOff;
  rows[6].defaultValue = d.postfilteringOff;
  return rows;
}

int AutoAlarmLength(int samplesPerSec) {
  const RestorationParameters d{};
  // With a default of 50: 48000 Hz gives round(54.42) = 54, 96000 Hz gives round(108.84) = 109,
  // capped to 100, and 88200 Hz gives exactly 100.
  if (samplesPerSec <= 44100) return d.maxAlarmLength;
  return static_cast<int>(std::min(100.0, std::round(d.maxAlarmLength * samplesPerSec / 44100.0)));
}

void ApplyRestorationValues(const ParameterValues& values, RestorationParameters& p, int samplesPerSec) {
  p.smoothing = static_cast<float>(values.Get("smoothing"));
  p.threshold = static_cast<float>(values.Get("threshold"));
  p.postfiltering = static_cast<float>(values.Get("postfilter"));
  const double maxAlarm = values.Get("max-alarm");
  // An exact comparison with the -1 sentinel; every other value goes through Count's clamp.
  p.maxAlarmLength = maxAlarm == kAutoAlarmLength ? static_cast<std::uint16_t>(AutoAlarmLength(samplesPerSec))
                                                  : Count(maxAlarm);
  p.detectionOff = Flag(values, "no-detection");
  p.smoothingOff = Flag(values, "no-smoothing");
  p.postfilteringOff = Flag(values, "no-postfilter");
}

const ParameterTable& DeClickParameterTable() {
  // A function-local static, so the table is built once, on the first call, and the same reference
  // is returned after that.
  static const ParameterTable table = [] {
    const RestorationParameters d{};
    std::vector<ParameterSpec> rows = RestorationParameterRows();
    ParameterSpec speech;
    speech.key = "speech";
    speech.label = "Speech and music";
    speech.kind = ParameterKind::Switch;
    speech.maximum = 1;
    speech.defaultValue = d.speechAndMusic;
    speech.help = "The material is speech and music: pitch pulses of voiced speech are not taken for clicks";
    // The speech and extra-output rows come after the shared ones, so the shared rows keep indices
    // 0 to 6.
    rows.push_back(speech);
    ParameterSpec extra;
    extra.key = "extra-output";
    extra.label = "Extra output";
    extra.kind = ParameterKind::Switch;
    extra.maximum = 1;
    extra.defaultValue = d.extraOutput;
    extra.help =
        "Also write the signal before postfiltering, as headerless samples, to the destination's name "
        "with .raw (only while postfiltering is on)";
    rows.push_back(extra);
    return ParameterTable(std::move(rows));
  }();
  return table;
}

std::unique_ptr<Tool> MakeDeClickTool() {
  return std::make_unique<DeClickTool>();
}

}  // namespace velt
