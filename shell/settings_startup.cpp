#include "shell/settings_startup.h"

#include "restore/restoration_parameters.h"

namespace velt::shell {

namespace {

void FillRestorationBlock(Settings& settings) {
  if (!RestorationBlockIsSet(settings)) settings.restorationBlock = RestorationParameters{}.Encode();
}

}  // namespace

Settings LoadSettings(UserInterface& ui, StartUpReport* report) {
  Settings settings = StartUpSettings(ui, {}, report);
  FillRestorationBlock(settings);
  return settings;
}

Settings StartValues() {
  Settings settings = DefaultSettings();
  FillRestorationBlock(settings);
  return settings;
}

}  // namespace velt::shell
