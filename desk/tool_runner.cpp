#include "desk/tool_runner.h"

#include <QApplication>
#include <memory>

#include "core/user_interface.h"
#include "desk/dialogs/tool_parts.h"
#include "desk/progress_window.h"
#include "desk/qt_user_interface.h"
#include "desk/tool_dialog.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/tool_descriptor.h"

namespace velt::desk {

const ToolRegistry& DeskTools() {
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
  if (outcome.end != SessionEnd::Done && outcome.end != SessionEnd::BrokenOff) return std::nullopt;
  if (tool.Abilities().inPlace) return outcome.plan.source;
  return outcome.plan.destination;
}

std::optional<std::string> RunToolWithDialog(QWidget* parent, UserInterface& ui, const std::string& toolKey,
                                             const DeskTarget& target) {
  if (ProgressWindow::RunActive()) return std::nullopt;
  const std::unique_ptr<Tool> tool = DeskTools().Make(toolKey);
  if (!tool) return std::nullopt;
  const bool blockMarked =
      target.block && target.block->start >= 0 && target.block->end > target.block->start;
  ToolDialog dialog(toolKey, target.source, blockMarked, ui, parent);
  AddToolParts(dialog, target, ui);
  // Refusals and questions of the dialog show over the dialog, not behind it.
  auto* boxes = dynamic_cast<QtUserInterface*>(&ui);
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
  if (dialog.BlockChosen() && blockMarked) run.request.range = *target.block;
  const auto outcome = RunDeskRequest(parent, ui, run);
  if (!outcome) return std::nullopt;
  return ResultPath(*tool, *outcome);
}

}  // namespace velt::desk
