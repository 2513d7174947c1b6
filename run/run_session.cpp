#include "run/run_session.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffered_file.h"
#include "core/detection_file.h"
#include "core/sample_format.h"
#include "core/texts.h"
#include "core/wave_file.h"
#include "run/run_progress.h"
#include "run/run_texts.h"
#include "soundtree/objections.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

namespace {

SessionEnd EndOf(RunStatus status) {
  switch (status) {
    case RunStatus::Done:
      return SessionEnd::Done;
    case RunStatus::BrokenOff:
      return SessionEnd::BrokenOff;
    case RunStatus::OutOfMemory:
    case RunStatus::DiskFull:
    case RunStatus::Failed:
      break;
  }
  return SessionEnd::Failed;
}

// An existing file or a link of that name: either would be replaced.
bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// The destination and detection file a whole-file run or a stretch would replace, among those the user
// named. A range run keeps its destination outside the range and asks about files of another length
// itself; an in-place tool has no destination; a tool with its own frame (DeDurev) repairs the
// destination it is given.
std::vector<std::pair<std::string, const char*>> NamedFilesToReplace(const Tool& tool,
                                                                     const SessionRequest& request) {
  std::vector<std::pair<std::string, const char*>> files;
  const RunOptions options = tool.FrameOptions();
  if (tool.Abilities().inPlace || request.inPlace || options.ownFrame) return files;
  if (!request.stretch && !request.range.WholeFile()) return files;
  if (!request.destination.empty() && Exists(request.destination))
    files.emplace_back(request.destination, kReplaceNamedKey);
  if (options.detectionFile && !request.stretch) {
    const std::string detection = !request.detection.empty()     ? request.detection
                                  : !request.destination.empty() ? DetectionFileName(request.destination)
                                                                 : std::string();
    if (!detection.empty() && Exists(detection)) files.emplace_back(detection, kReplaceNamedDetectionKey);
  }
  return files;
}

}  // namespace

RunOutcome RunSession::Run(Tool& tool, const ParameterValues& values, const SessionRequest& request) {
  WatchedUserInterface ui(ui_);
  RunOutcome outcome;
  outcome.tool = tool.Caption();
  outcome.stretchOnly = request.stretch.has_value();
  auto refused = [&](SessionEnd end = SessionEnd::Refused) {
    outcome.end = end;
    return outcome;
  };

  // A stretch is written into a file of its own; changing the source is a run of its own kind.
  if (request.inPlace && (request.stretch || !tool.Abilities().editsInPlace)) {
    ui.Error(fmt::format(fmt::runtime(text::kNoInPlace), tool.Caption()));
    return refused();
  }
  const std::optional<WaveHeader> probed = tool.SourceFormat(values, request.source, ui);
  if (!probed) return refused(SessionEnd::Failed);
  const WaveHeader format = *probed;
  // A tool that reads samples through the 16-bit presentation would take a wide file's bytes for
  // other samples: refused before anything is asked or written.
  if (format.IsWide() && format.IsSupported() && !tool.Abilities().wideSamples) {
    ui.Error(fmt::format(fmt::runtime(text::kToolNarrowOnly), request.source,
                         SampleFormatName(FormatOf(format)), tool.Caption()));
    return refused(SessionEnd::Failed);
  }
  const std::int64_t length = format.blockAlign > 0 ? format.dataSize / format.blockAlign : 0;
  Refusals refusals;
  try {
    refusals = tool.Configure(values, format);
  } catch (const std::bad_alloc&) {
    ui.Error(text::kNotEnoughMemory);
    return refused(SessionEnd::Failed);
  }
  if (refusals.nothingToDo) {
    for (const std::string& message : refusals.messages)
      ui.Information(message);
    outcome.plan.source = request.source;
    return refused(SessionEnd::NothingToDo);
  }
  if (!refusals.Empty()) {
    for (const std::string& message : refusals.messages)
      ui.Error(message);
    return refused(refusals.source ? SessionEnd::Failed : SessionEnd::Refused);
  }
  // The tool's own checks come first: they know the source's rate and speak the dialog's words.
  if (const auto refusal = tool.Parameters().Check(values)) {
    ui.Error(*refusal);
    return refused();
  }
  RunPlan asked;
  asked.source = request.source;
  asked.destination = request.destination;
  asked.detection = tool.FrameOptions().detectionFile ? request.detection : std::string();
  asked.range = request.range;
  asked.sourceLength = length;
  // The tool's checks of the files asked for come before the general ones: a tool with two inputs or
  // two outputs names in its own words which of them may not be which.
  if (!request.stretch) {
    const Refusals runRefusals = tool.CheckRun(asked);
    if (!runRefusals.Empty()) {
      for (const std::string& message : runRefusals.messages)
        ui.Error(message);
      return refused(runRefusals.source ? SessionEnd::Failed : SessionEnd::Refused);
    }
  }
  if (!request.destination.empty() && SamePath(request.destination, request.source)) {
    ui.Error(text::kOutputEqualsInput);
    return refused();
  }
  // Checked before any question: the whole-file run would delete the detection file before it starts.
  if (tool.FrameOptions().detectionFile && !request.detection.empty() &&
      (SamePath(request.detection, request.source) ||
       (!request.destination.empty() && SamePath(request.detection, request.destination)))) {
    ui.Error(fmt::format(fmt::runtime(text::kDetectionIsASoundfile), request.detection));
    return refused();
  }
  // A result the format cannot hold would be cut off at 2 GB after hours of work: refused before
  // anything is written. A stretch is a few seconds.
  if (!request.stretch && !tool.Abilities().inPlace && !request.inPlace) {
    const std::int64_t bytes = tool.ResultDataBytes(format) + static_cast<std::int64_t>(WaveHeader::kSize);
    if (bytes > kMaxFileSize) {
      ui.Error(fmt::format(fmt::runtime(text::kResultTooLarge), tool.Caption(), bytes, text::kFileTooLarge));
      return refused(SessionEnd::Failed);
    }
  }
  if (!request.replaceNamed) {
    for (const auto& [path, key] : NamedFilesToReplace(tool, request)) {
      const bool detection = std::string_view(key) == kReplaceNamedDetectionKey;
      const std::string question =
          fmt::format(fmt::runtime(detection ? text::kReplaceNamedDetection : text::kReplaceNamed), path);
      if (!AskYes(ui, key, question)) {
        outcome.kept = path;
        return refused(SessionEnd::Cancelled);
      }
    }
  }

  if (request.stretch) {
    if (request.destination.empty()) {
      ui.Error(text::kStretchNeedsDestination);
      return refused();
    }
    outcome.plan.source = request.source;
    outcome.plan.destination = request.destination;
    outcome.plan.range = *request.stretch;
  } else {
    RunOptions options = tool.FrameOptions();
    options.offerRegistration = options.offerRegistration && request.offerRegistration;
    if (options.detectionFile) options.detection = request.detection;
    if (!tool.Abilities().ranges && !request.range.WholeFile()) {
      ui.Error(fmt::format(fmt::runtime(text::kNoRanges), tool.Caption()));
      return refused();
    }
    if (request.inPlace) {
      // The source is the result: nothing to name, prepare or register; the whole file only after the
      // tool's question.
      if (request.range.WholeFile()) {
        if (const std::optional<Question> question = tool.WholeFileQuestion();
            question && ui.Ask(*question) != kYes) {
          return refused(SessionEnd::Cancelled);
        }
      } else if (request.range.start < 0 || request.range.start >= request.range.end ||
                 request.range.end > length) {
        ui.Error(fmt::format(fmt::runtime(text::kRangeOutside), request.range.start, request.range.end,
                             request.source, length));
        return refused();
      }
      outcome.plan = asked;
      outcome.plan.destination = request.source;
      outcome.plan.detection.clear();
    } else if (options.ownFrame) {
      outcome.plan = asked;
    } else {
      ProcessingRun frame(ui, catalog_);
      auto plan = tool.Prepare(frame, request.source, request.destination, request.range, options, ui);
      if (!plan) return refused(ui.ErrorShown() ? SessionEnd::Failed : SessionEnd::Cancelled);
      outcome.plan = *plan;
    }
  }

  const bool whole = outcome.plan.range.WholeFile();
  RunStatus status = RunStatus::Failed;
  RunTimer timer;
  {
    Progress& display = observer_.Begin(tool.Caption());
    RunProgress progress(display, whole && !request.stretch);
    const ToolRun run{outcome.plan,
                      progress,
                      ui,
                      temporary_,
                      request.stretch.has_value(),
                      &catalog_,
                      CodingHistoryText(tool, values),
                      request.inPlace,
                      request.undo};
    const int errorsBefore = ui.ErrorCount();
    timer.Start();
    try {
      status = tool.Run(run, outcome.toolFigures);
    } catch (const std::bad_alloc&) {
      ui.Error(text::kNotEnoughMemory);
      status = RunStatus::OutOfMemory;
    }
    observer_.End();
    // An error reported on the way (a write that failed, a header that could not be brought up to date)
    // means the result is not what was asked for, whatever the tool's status says: never a success.
    if ((status == RunStatus::Done || status == RunStatus::BrokenOff) && ui.ErrorCount() > errorsBefore) {
      status = RunStatus::Failed;
    }
  }
  outcome.figures.interrupted = status == RunStatus::BrokenOff;
  outcome.figures.samples = outcome.toolFigures.samples;
  outcome.figures.samplesPerSec = format.samplesPerSec;
  outcome.figures.seconds = timer.WholeSeconds();
  outcome.figures.preciseSeconds = timer.Seconds();
  outcome.figures.interventions = std::max<std::int64_t>(0, outcome.toolFigures.interventions);
  outcome.end = EndOf(status);
  if (outcome.end == SessionEnd::Failed && outcome.toolFigures.cancelled) outcome.end = SessionEnd::Cancelled;
  outcome.registered = outcome.toolFigures.registered;
  if (outcome.end == SessionEnd::Failed || outcome.end == SessionEnd::Cancelled) return outcome;

  if (!request.stretch && outcome.plan.sourceRegistered) {
    if (const std::unique_ptr<ToolDescriptor> descriptor = tool.Descriptor(outcome.toolFigures)) {
      ProcessingRun frame(ui, catalog_);
      outcome.registered = frame.Register(outcome.plan, *descriptor);
      // A member without its record is no member: the run did not do what it was asked.
      if (!outcome.registered) {
        ui.Error(fmt::format(fmt::runtime(text::kNotRegistered), outcome.plan.destination));
        outcome.end = SessionEnd::Failed;
        return outcome;
      }
    }
  }
  if (whole && !request.stretch) outcome.report = tool.Report(outcome.figures);
  return outcome;
}

}  // namespace velt
