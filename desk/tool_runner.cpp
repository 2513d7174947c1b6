/*
 * Turns a tool key and a target into a run: RunToolWithDialog shows the tool's dialog, packs its
 * values and destination into a DeskRun and hands it to RunDeskRequest, which drives a RunSession
 * under a ProgressWindow; ResultPath then picks the file to open. A DeDurev run over part of a
 * file instead keeps the range's versions in a temporary folder for the "Select source" window.
 */
#include "desk/tool_runner.h"

#include <QApplication>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "desk/dialogs/select_source_window.h"
#include "desk/dialogs/tool_parts.h"
#include "desk/progress_window.h"
#include "desk/qt_user_interface.h"
#include "desk/tool_dialog.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/tool_descriptor.h"

namespace velt::desk {

// DeDurev's "accept" entry that leaves the destination's range as it was.
constexpr double kAcceptBefore = 3;

const ToolRegistry& DeskTools() {
  // Built on the first call only; later calls share the same registry.
  static const ToolRegistry registry = [] {
    ToolRegistry tools;
    shell::AddAllTools(tools);
    return tools;
  }();
  return registry;
}

const ToolCatalog& DeskCatalog() {
  static const ToolCatalog catalog = [] {
    ToolCatalog records;
    shell::RegisterAllRecords(records);
    return records;
  }();
  return catalog;
}

std::optional<RunOutcome> RunDeskRequest(QWidget* parent, UserInterface& ui, const DeskRun& run) {
  // Only one run at a time: while a progress window is active nothing is made or run and the
  // caller gets nullopt.
  if (ProgressWindow::RunActive()) return std::nullopt;
  const std::unique_ptr<Tool> tool = DeskTools().Make(run.toolKey);
  if (!tool) return std::nullopt;
  ProgressWindow progress(parent);
  RunSession session(ui, DeskCatalog(), progress);
  RunOutcome outcome = session.Run(*tool, run.values, run.request);
  if (!outcome.report.empty()) ui.Information(outcome.report);
  return outcome;
}

std::optional<std::string> ResultPath(const Tool& tool, const RunOutcome& outcome) {
  // Only a finished or broken-off run leaves a file worth opening; any other end gives nullopt.
  if (outcome.end != SessionEnd::Done && outcome.end != SessionEnd::BrokenOff) return std::nullopt;
  // A tool that works in place writes into its source, so the source is the result.
  if (tool.Abilities().inPlace) return outcome.plan.source;
  return outcome.plan.destination;
}

namespace {

// A DeDurev range run leaves the destination as it was and keeps the versions of the range; the
// "Select source" window then puts the one the user accepts into the destination.
std::optional<std::string> RunDeDurevRange(QWidget* parent, UserInterface& ui, DeskRun run) {
  const std::string folder = TemporaryFolder::Standard().CreateFolder();
  if (folder.empty()) {
    ui.Error("No temporary folder can be made in " + TemporaryFolder::Standard().Path() + ".");
    return std::nullopt;
  }
  // From here on Cleanup removes the folder and forgets it on every return, including after the
  // window has closed.
  RegisterTemporary(folder, TemporaryKind::Folder);
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      ForgetTemporary(folder);
    }
  } cleanup{folder};
  const std::string prefix = folder + "/range";
  run.values.SetText("keep-versions", prefix);
  run.values.Set("accept", kAcceptBefore);
  const auto outcome = RunDeskRequest(parent, ui, run);
  // Only a run that ends Done offers versions; broken-off, refused or failed runs return nullopt.
  if (!outcome || outcome->end != SessionEnd::Done) return std::nullopt;
  std::vector<SourceVersion> versions = {{"&Original", prefix + "-original.wav"},
                                         {"&Before processing", prefix + "-before.wav"}};
  // When a left "after" file exists, left and right versions are offered in place of a single
  // processed one.
  if (std::filesystem::exists(prefix + "-after-left.wav")) {
    versions.push_back({"After processing (&left)", prefix + "-after-left.wav"});
    versions.push_back({"After processing (&right)", prefix + "-after-right.wav"});
  } else {
    versions.push_back({"After &processing", prefix + "-after.wav"});
  }
  for (const SourceVersion& version : versions)
    RegisterTemporary(version.path);
  SelectSourceWindow window(versions, outcome->plan.source, outcome->plan.destination,
                            outcome->plan.range.start, ui, parent);
  window.exec();
  return outcome->plan.destination;
}

}  // namespace

std::optional<std::string> RunToolWithDialog(QWidget* parent, UserInterface& ui, const std::string& toolKey,
                                             const DeskTarget& target) {
  if (ProgressWindow::RunActive()) return std::nullopt;
  const std::unique_ptr<Tool> tool = DeskTools().Make(toolKey);
  if (!tool) return std::nullopt;
  // A block counts only when it starts at 0 or later and is not empty.
  const bool blockMarked =
      target.block && target.block->start >= 0 && target.block->end > target.block->start;
  ToolDialog dialog(toolKey, target.source, blockMarked, ui, parent);
  if (!target.destination.empty()) dialog.SetDestination(target.destination, false);
  AddToolParts(dialog, target, ui);
  // Refusals and questions of the dialog show over the dialog, not behind it.
  auto* boxes = dynamic_cast<QtUserInterface*>(&ui);
  // Only a QtUserInterface has a parent to move; any other UserInterface is left as it is, and the
  // old parent is put back once the dialog closes.
  QWidget* before = boxes ? boxes->Parent() : nullptr;
  if (boxes) boxes->SetParent(&dialog);
  const int answer = dialog.exec();
  if (boxes) boxes->SetParent(before);
  if (answer != QDialog::Accepted) return std::nullopt;

  DeskRun run;
  run.toolKey = toolKey;
  run.values = dialog.Values();
  run.request.source = target.source;
  run.request.destination = dialog.Destination();
  run.request.replaceNamed = dialog.DestinationConfirmed();
  // The range is set only when the user chose the block and a usable block was marked; otherwise
  // the request keeps its default range.
  if (dialog.BlockChosen() && blockMarked) run.request.range = *target.block;
  // A DeDurev run over part of the file goes the versions route; over the whole file it runs like
  // any other tool.
  if (toolKey == "dedurev" && !run.request.range.WholeFile()) return RunDeDurevRange(parent, ui, run);
  const auto outcome = RunDeskRequest(parent, ui, run);
  if (!outcome) return std::nullopt;
  return ResultPath(*tool, *outcome);
}

}  // namespace velt::desk
