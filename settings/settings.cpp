/*
 * Derives display texts from the settings and checks the values the Setup dialog checks.
 */
#include "settings/settings.h"

#include <fmt/printf.h>

#include <cmath>

#include "settings/settings_texts.h"

namespace velt {

namespace {

// isfinite rules out infinity and NaN; the comparison alone would let infinity through.
bool PositiveTime(float seconds) {
  return std::isfinite(seconds) && seconds > 0.0f;
}

}  // namespace

std::string GroupName(const Settings& settings) {
  return settings.groupName.empty() ? std::string(text::kNoNameGroup) : settings.groupName;
}

std::string MainWindowTitle(const Settings& settings) {
  std::string name = GroupName(settings);
  if (!settings.fullPathNames) {
    // Stored names may come from either kind of system, so both separators end a folder.
    const auto cut = name.find_last_of("\\/");
    // For a stored name like dir/sub/a.vgr only a.vgr remains.
    if (cut != std::string::npos) name = name.substr(cut + 1);
  }
  return fmt::sprintf(text::kMainWindowTitle, name);
}

std::optional<std::string> CheckSetupValues(const Settings& s) {
  // The checks stop at the first failure, so only one text is ever returned.
  if (s.undoBufferSize < 0) return std::string(text::kUndoSizeNotPositive);
  if (s.buffersPerSecondRecord <= 0 || s.buffersPerSecondPlay <= 0)
    return std::string(text::kBufferCountInvalid);
  if (!PositiveTime(s.localPlayTime) || !PositiveTime(s.localProcessingTime))
    return std::string(text::kPlayTimeInvalid);
  if (s.responseDelay < 0) return std::string(text::kResponseTimeInvalid);
  return std::nullopt;
}

bool RestorationBlockIsSet(const Settings& settings) {
  // Testing both bytes finds a nonzero 16-bit first field whichever byte order stores it.
  return settings.restorationBlock[0] != 0 || settings.restorationBlock[1] != 0;
}

}  // namespace velt
