/*
 * Builds the settings that commands start from: either the start-up settings or the bare defaults.
 * In both cases an unset restoration block is filled with RestorationParameters' encoded defaults.
 * The file also checks the settings' temporary folder and applies it.
 */
#include "shell/settings_startup.h"

#include <fmt/format.h>

#include "core/temporary_folder.h"
#include "restore/restoration_parameters.h"

namespace velt::shell {

namespace {

void FillRestorationBlock(Settings& settings) {
  // Filled only when not set, so a block read from a file is kept.
  if (!RestorationBlockIsSet(settings)) settings.restorationBlock = RestorationParameters{}.Encode();
}

}  // namespace

Settings LoadSettings(UserInterface& ui, StartUpReport* report) {
  Settings settings = StartUpSettings(ui, {}, report);
  FillRestorationBlock(settings);
  return settings;
}

std::string TemporaryFolderRefusal(const std::string& folder) {
  const std::string problem = TemporaryFolderProblem(folder);
  if (problem.empty()) return {};
  return fmt::format(
      "The temporary folder {} {}: no temporary file can be made there. Set another with 'velt setup set "
      "temporary-folder FOLDER'.",
      folder, problem);
}

bool ApplyTemporaryFolder(const Settings& settings, UserInterface& ui) {
  // An empty name is no choice: the system's folder stays.
  if (settings.temporaryFolder.empty()) return true;
  if (const std::string refusal = TemporaryFolderRefusal(settings.temporaryFolder); !refusal.empty()) {
    ui.Error(refusal);
    return false;
  }
  // Reached only after the check, so a refused folder never replaces the current one.
  TemporaryFolder::Standard().SetPath(settings.temporaryFolder);
  return true;
}

Settings StartValues() {
  Settings settings = DefaultSettings();
  FillRestorationBlock(settings);
  return settings;
}

}  // namespace velt::shell
