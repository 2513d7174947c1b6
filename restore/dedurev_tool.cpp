/*
 * Exposes DeDurev as a catalog tool. Configure reads the parameter values into restoration
 * parameters and the tool's own choices. CheckRun resolves the detection file, scans it quietly
 * and settles "Large blocks" against what the scan allows. Run builds a DeDurevRequest and turns
 * the outcome into figures and JSON fields, and Report prints each engine run. Run passes on
 * detection_ and parameters_ as CheckRun left them, and keeps outcome_ so Report can reach both
 * runs of a Both result.
 */
#include "restore/dedurev_tool.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/detection_file.h"
#include "restore/declick_texts.h"
#include "restore/declick_tool.h"
#include "restore/dedurev.h"
#include "restore/restoration_parameters.h"
#include "run/collecting_user_interface.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

namespace {

// The "Large blocks" entry that stands for the dialog's preselection.
constexpr double kSuggested = 9;

// Any value other than the three named constants reads "none"; the words match the "large-blocks"
// entries, so messages and JSON use the same names a user types.
const char* LargeBlocksWord(std::int16_t choice) {
  switch (choice) {
    case kLargeBlocksBoth:
      return "both";
    case kLargeBlocksLeft:
      return "left";
    case kLargeBlocksRight:
      return "right";
    default:
      return "none";
  }
}

// Both arrays are indexed by the same accept index, 0 to 3, in the order of the "accept" entries,
// so entry value i names word i and version i.
constexpr const char* kAcceptWords[] = {"result", "result-right", "original", "before"};
constexpr DeDurevVersion kAcceptVersions[] = {DeDurevVersion::Result, DeDurevVersion::ResultRight,
                                              DeDurevVersion::Original, DeDurevVersion::Before};

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The cast through unsigned char keeps the value within 0 to 31 here; a plain char could be
      // negative for high bytes.
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class DeDurevTool final : public Tool {
 public:
  std::string Key() const override { return "dedurev"; }
  std::string Caption() const override { return "DeDurev"; }
  ToolCode Code() const override { return ToolCode::DeDurev; }
  const ParameterTable& Parameters() const override { return DeDurevParameterTable(); }
  ToolAbilities Abilities() const override { return {true, false, false, true}; }
  RunOptions FrameOptions() const override {
    RunOptions options;
    options.restorationSource = true;
    options.detectionFile = true;
    options.ownFrame = true;
    return options;
  }

  // Starts from default parameters so nothing from an earlier Configure remains. large-blocks
  // stays a raw double so CheckRun can tell the suggested entry from an explicit choice, an accept
  // value outside 0..3 falls back to 0 (result), and an "on" rebuild value selects the period
  // copy.
  Refusals Configure(const ParameterValues& values, const WaveHeader& source) override {
    parameters_ = RestorationParameters{};
    ApplyRestorationValues(values, parameters_, source.samplesPerSec);
    largeBlocks_ = values.Get("large-blocks");
    const int accept = values.Whole("accept");
    acceptIndex_ = accept >= 0 && accept < 4 ? accept : 0;
    versionsPrefix_ = values.Text("keep-versions");
    rebuild_ = values.On("rebuild") ? LargeBlockRebuild::PeriodCopy : LargeBlockRebuild::Autoregressive;
    return {};
  }

  Refusals CheckRun(const RunPlan& asked) override {
    Refusals refusals;
    // Records one message and whether it concerns the source, and returns the refusals so each
    // check can end with return refuse(...).
    auto refuse = [&](std::string message, bool source) {
      refusals.messages.push_back(std::move(message));
      refusals.source = source;
      return refusals;
    };
    const bool whole = asked.range.WholeFile();
    // A whole-file run has no comparison versions, so only accept index 0 (result) with an empty
    // prefix gets through.
    if (whole && (acceptIndex_ != 0 || !versionsPrefix_.empty())) {
      return refuse(
          "Keeping the versions or accepting another one needs a range: a whole-file run writes straight "
          "into the destination.",
          false);
    }
    // Without a named detection file, the destination's default detection name is used. Only
    // existence is checked here; read errors surface in the scan.
    detection_ = asked.detection.empty() ? DetectionFileName(asked.destination) : asked.detection;
    if (::access(detection_.c_str(), F_OK) != 0)
      return refuse(fmt::format("{}: {}", detection_, text::kFileDoesNotExist), true);
    // What the dialog would offer under "Large blocks", and its preselection.
    CollectingUserInterface collected;
    // Scan messages go to a collecting interface rather than the user, and become the refusal's
    // messages when the scan returns nullopt. No progress is shown for this scan.
    const auto flags =
        ScanDetectionFile(detection_, asked.range, asked.sourceLength, parameters_.maxAlarmLength, collected);
    if (!flags) {
      refusals.messages = std::move(collected.messages);
      refusals.source = true;
      return refusals;
    }
    const LargeBlockChoices choices = ChooseLargeBlocks(*flags, whole);
    // The preselection holds unless an explicit choice was given. An explicit choice the scan does
    // not allow is refused with the allowed words in the order both, left, right, none; for
    // example both on a range allowing left and none gives "Large blocks both is not possible
    // here; this range allows left, none."
    parameters_.largeBlocks = choices.preselected;
    if (largeBlocks_ != kSuggested) {
      const auto chosen = static_cast<std::int16_t>(largeBlocks_);
      if (!choices.Allows(chosen)) {
        std::vector<std::string> offered;
        for (const std::int16_t choice :
             {kLargeBlocksBoth, kLargeBlocksLeft, kLargeBlocksRight, kLargeBlocksNone}) {
          if (choices.Allows(choice)) offered.emplace_back(LargeBlocksWord(choice));
        }
        return refuse(
            fmt::format("Large blocks {} is not possible here; this {} allows {}.", LargeBlocksWord(chosen),
                        whole ? "whole-file run" : "range", fmt::join(offered, ", ")),
            false);
      }
      parameters_.largeBlocks = chosen;
    }
    // A right-hand result exists only when large blocks are rebuilt from both sides, so this check
    // looks at largeBlocks alone.
    if (kAcceptVersions[acceptIndex_] == DeDurevVersion::ResultRight &&
        parameters_.largeBlocks != kLargeBlocksBoth)
      return refuse("Accepting the right-hand result needs large blocks rebuilt from both sides.", false);
    return refusals;
  }

  RunStatus Run(const ToolRun& run, ToolFigures& figures) override {
    DeDurevRequest request;
    request.source = run.plan.source;
    request.destination = run.plan.destination;
    // Same fallback as in CheckRun, for when detection_ is still empty.
    request.detection = detection_.empty() ? DetectionFileName(run.plan.destination) : detection_;
    request.range = run.plan.range;
    request.parameters = parameters_;
    request.accept = kAcceptVersions[acceptIndex_];
    request.versionsPrefix = versionsPrefix_;
    request.rebuild = rebuild_;
    // Without a catalog the run fails before anything is read or written.
    if (!run.catalog) return RunStatus::Failed;
    DeDurevRun dedurev(run.ui, *run.catalog);
    outcome_ = dedurev.Run(request, &run.progress);
    figures.cancelled = outcome_.cancelled;
    figures.registered = outcome_.registered;
    // The summary figures come from the first engine run, which with Both is the left-side one.
    if (!outcome_.figures.empty()) {
      figures.samples = outcome_.figures.front().samples;
      figures.interventions = outcome_.figures.front().interventions;
    }
    // Exactly two runs means Both, so entries are labelled left and right by index; otherwise the
    // single run is labelled with the outcome's large-blocks word. Each entry carries its text
    // report as a JSON string.
    const bool both = outcome_.figures.size() == 2;
    std::vector<std::string> runs;
    for (std::size_t k = 0; k < outcome_.figures.size(); ++k) {
      const RunFigures& f = outcome_.figures[k];
      runs.push_back(fmt::format(
          "{{\"side\":\"{}\",\"interrupted\":{},\"samples\":{},\"seconds\":{},\"ratio\":{},\"preciseRatio\":{},"
          "\"interventions\":{},\"report\":{}}}",
          both ? (k == 0 ? "left" : "right") : LargeBlocksWord(outcome_.largeBlocks), f.interrupted,
          f.samples, f.seconds, f.Ratio(), f.PreciseRatio(), f.interventions,
          JsonText(RestorationReport(f))));
    }
    std::vector<std::string> versions;
    // Each kept version goes both into the JSON list and into the written lines as "kept <path>".
    for (const std::string& version : outcome_.versions) {
      versions.push_back(JsonText(version));
      figures.written.push_back("kept " + version);
    }
    figures.json.emplace_back("largeBlocks", JsonText(LargeBlocksWord(outcome_.largeBlocks)));
    figures.json.emplace_back("runs", fmt::format("[{}]", fmt::join(runs, ",")));
    figures.json.emplace_back("versions", fmt::format("[{}]", fmt::join(versions, ",")));
    figures.json.emplace_back("accepted", JsonText(kAcceptWords[acceptIndex_]));
    return outcome_.status;
  }

  // The descriptor carries only the tool code and name; the figures are not used.
  std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures&) const override {
    return std::make_unique<NamedToolDescriptor>(ToolCode::DeDurev, ToolName(ToolCode::DeDurev));
  }

  // Each engine run's report; with both sides, each under its heading.
  std::string Report(const RunFigures& figures) const override {
    // With two runs the report is built from outcome_ of the last Run rather than from the figures
    // passed in.
    if (outcome_.figures.size() < 2) return RestorationReport(figures);
    return "Large blocks rebuilt from the left:\n" + RestorationReport(outcome_.figures[0]) +
           "\nLarge blocks rebuilt from the right:\n" + RestorationReport(outcome_.figures[1]);
  }

 private:
  RestorationParameters parameters_;
  double largeBlocks_ = kSuggested;
  int acceptIndex_ = 0;
  LargeBlockRebuild rebuild_ = LargeBlockRebuild::Autoregressive;
  std::string versionsPrefix_;
  std::string detection_;
  DeDurevOutcome outcome_;
};

}  // namespace

const ParameterTable& DeDurevParameterTable() {
  // The table is built once, on the first call, and the same table is returned afterwards.
  static const ParameterTable table = [] {
    std::vector<ParameterSpec> rows = RestorationParameterRows();
    // What the values mean when the marks decide.
    const std::pair<const char*, const char*> help[] = {
        {"smoothing", "Smoothing factor"},
        {"threshold", "Threshold of the detector, which acts besides the marks"},
        {"max-alarm", "Maximum length of detection alarms; marked alarms longer than this are trimmed"},
        {"no-detection", "Only the marks decide; the detector stays silent"},
    };
    // Only rows whose key matches one of the four entries get the marks-driven help text; other
    // rows keep their own.
    for (ParameterSpec& row : rows) {
      for (const auto& [key, text] : help) {
        if (row.key == key) row.help = text;
      }
    }
    ParameterSpec large;
    large.key = "large-blocks";
    large.label = "Large blocks";
    large.kind = ParameterKind::Choice;
    // kSuggested, 9, is not one of the named choices, so it stands for the preselection; CheckRun
    // treats any other value as an explicit choice.
    large.entries = {{"suggested", kSuggested, "what the detection file suggests"},
                     {"both", kLargeBlocksBoth, {}},
                     {"left", kLargeBlocksLeft, {}},
                     {"right", kLargeBlocksRight, {}},
                     {"none", kLargeBlocksNone, {}}};
    large.defaultValue = kSuggested;
    large.help =
        "How manual blocks (bits 2/4) longer than 15 samples are rebuilt: from the signal on their left, their "
        "right, both (a range run; two results), or none (the alarm bits alone). Default: what the detection "
        "file suggests (both for a range with well-spaced blocks, left when they are close or the run is "
        "whole-file, none without manual blocks)";
    rows.push_back(large);
    ParameterSpec rebuild;
    rebuild.key = "rebuild";
    rebuild.label = "Rebuild of large blocks";
    rebuild.kind = ParameterKind::Choice;
    // Values 0 and 1; Configure turns an "on" value into the period copy and anything else into
    // the autoregressive interpolation.
    rebuild.entries = {
        {"ar", 0, "an autoregressive interpolation from both sides"},
        {"period", 1, "a copy of a period of the signal from the side(s) --large-blocks names"}};
    rebuild.defaultValue = 0;
    rebuild.help =
        "How large manual blocks are rebuilt: ar (default), an autoregressive interpolation from both sides, "
        "which makes one result whatever --large-blocks names (except none); or period, a copy of a period "
        "of the signal from the side(s) --large-blocks names";
    rows.push_back(rebuild);
    ParameterSpec accept;
    accept.key = "accept";
    accept.label = "Accepted version";
    accept.kind = ParameterKind::Choice;
    // Entry value i is index i into kAcceptWords, so the whole number Configure reads indexes both
    // accept arrays.
    for (int i = 0; i < 4; ++i)
      accept.entries.push_back({kAcceptWords[i], static_cast<double>(i), {}});
    accept.help =
        "With --range: what goes into the destination's range: result (default; with both sides the left "
        "one), result-right, original (the source's samples) or before (leave it as it was)";
    rows.push_back(accept);
    ParameterSpec keep;
    keep.key = "keep-versions";
    keep.label = "Versions kept as";
    keep.kind = ParameterKind::Text;
    keep.help =
        "With --range: keep the versions as PREFIX-original.wav, PREFIX-before.wav and PREFIX-after.wav "
        "(PREFIX-after-left.wav and PREFIX-after-right.wav with both sides)";
    rows.push_back(keep);
    return ParameterTable(std::move(rows));
  }();
  return table;
}

// Each call gives a fresh tool whose choices start at their defaults (suggested large blocks,
// result, autoregressive rebuild).
std::unique_ptr<Tool> MakeDeDurevTool() {
  return std::make_unique<DeDurevTool>();
}

}  // namespace velt
