#include "run/processing_run.h"

#include <fmt/format.h>
#include <unistd.h>

#include "core/companion_file.h"
#include "core/detection_file.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_texts.h"
#include "soundtree/member_names.h"
#include "soundtree/objections.h"
#include "soundtree/registry.h"

namespace velt {

namespace {

constexpr const char* kReplaceDefault =
    "The file {} already exists. Do you want to replace it with the result?";
constexpr const char* kRangeOutside =
    "The range {}..{} lies outside the soundfile, which has {} samples (a range lies within 0 to {}).";

}  // namespace

std::optional<RunPlan> ProcessingRun::Prepare(const std::string& source, const std::string& destination,
                                              RunRange range, const RunOptions& options,
                                              Progress* copyProgress) {
  RunPlan plan;
  plan.source = source;
  plan.sourceRegistered = IsRegistered(source);
  if (options.offerRegistration && !plan.sourceRegistered) {
    if (auto root = RegisterRoot(source, true, ui_)) {
      plan.source = *root;
      plan.sourceRegistered = true;
    }
  }

  if (options.restorationSource) {
    if (!CheckRestorationSource(plan.source, ui_)) return std::nullopt;
  }
  {
    WaveFile file(&ui_);
    if (!file.Open(plan.source, kOpenRead)) return std::nullopt;
    if (!file.Header().IsSupported()) {
      ui_.Error(UnsupportedFormatMessage(plan.source, file.Header()));
      return std::nullopt;
    }
    plan.sourceLength = file.GetLength();
  }

  plan.destination = destination;
  if (plan.destination.empty()) {
    if (!plan.sourceRegistered && !options.defaultName.empty()) {
      plan.destination = FolderOf(plan.source) + options.defaultName;
    } else {
      auto name = DefaultOutputName(plan.source, plan.sourceRegistered, ui_);
      if (!name) return std::nullopt;
      plan.destination = *name;
      // RESULT.WAV taken by an earlier run: the next free number, never a silent replacement.
      for (int tries = 0;
           !plan.sourceRegistered && tries < 100000 && ::access(plan.destination.c_str(), F_OK) == 0;
           ++tries) {
        plan.destination = NextResultName(plan.destination);
      }
    }
  }
  if (options.detectionFile) {
    plan.detection = options.detection.empty() ? DetectionFileName(plan.destination) : options.detection;
  }
  if (CheckSourceDestination(plan.source, plan.destination, &ui_) != 0) return std::nullopt;
  // A whole-file run deletes the detection file before it starts: named as the source or the
  // destination, it would take that file with it.
  if (!plan.detection.empty() &&
      (SamePath(plan.detection, plan.source) || SamePath(plan.detection, plan.destination))) {
    ui_.Error(fmt::format(fmt::runtime(text::kDetectionIsASoundfile), plan.detection));
    return std::nullopt;
  }

  if (!range.WholeFile()) {
    // A range that runs past the end is refused like one wholly outside: clipping it silently would
    // hand back a result the user did not ask for.
    if (range.start < 0 || range.end > plan.sourceLength || range.end <= range.start) {
      ui_.Error(fmt::format(fmt::runtime(kRangeOutside), range.start, range.end, plan.sourceLength,
                            plan.sourceLength));
      return std::nullopt;
    }
  }
  plan.range = range;

  {
    WaveFile file(&ui_);
    if (!file.Open(plan.source, kOpenRead)) return std::nullopt;
    if (!ConfirmFreeSpace(plan.destination, file.Header().dataSize, ui_)) return std::nullopt;
  }

  if (range.WholeFile()) {
    // A name the user did not give is never taken over silently: a whole-file run deletes what is there.
    if (destination.empty() && !plan.sourceRegistered && ::access(plan.destination.c_str(), F_OK) == 0 &&
        !AskYes(ui_, "run.replace-destination",
                fmt::format(fmt::runtime(kReplaceDefault), plan.destination))) {
      return std::nullopt;
    }
    if (!PrepareWholeFileRun(plan.destination, plan.detection)) {
      ui_.Error(fmt::format("Cannot replace {}.", plan.destination));
      return std::nullopt;
    }
    return plan;
  }
  const auto prepared = PrepareRangeDestination(plan.source, plan.destination, range.end, ui_, copyProgress);
  if (!prepared) return std::nullopt;
  const auto answer = prepared->asked ? std::optional<LengthChoice>(prepared->choice) : std::nullopt;
  if (options.detectionFile &&
      !PrepareRangeDetection(plan.sourceLength, plan.detection, range.end, ui_, answer)) {
    return std::nullopt;
  }
  return plan;
}

bool ProcessingRun::Register(const RunPlan& plan, const ToolDescriptor& tool) {
  if (!IsRegistered(plan.source)) return true;
  return RegisterResult(plan.source, plan.destination, tool, plan.range.WholeFile(), ui_);
}

}  // namespace velt
