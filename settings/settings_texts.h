// The settings' own texts, spelled exactly as the system shows them.
#pragma once

namespace velt::text {

// Shown for a record below version 16; StoredProblemText puts it after the path and follows it
// with the version found.
inline constexpr const char* kIncorrectSetupFile = "Incorrect setup/group file. Please delete it!";
inline constexpr const char* kNoNameGroup = "NoName.vgr";
// Carries one %s placeholder for the caller to fill.
inline constexpr const char* kMainWindowTitle = "VeltPro 32 - %s";
inline constexpr const char* kOverwriteSetup = "Overwrite the current setup file?";
// Refusal texts from the setting keys; settings_keys_test.cpp expects these exact strings back
// from a rejected set.
inline constexpr const char* kUndoSizeNotPositive =
    "The number specifying the undo buffer size must be positive.";
inline constexpr const char* kBufferCountInvalid = "Buffer count is negative or is not a number.";
inline constexpr const char* kPlayTimeInvalid = "Play time is negative or is not a number.";
inline constexpr const char* kResponseTimeInvalid = "Response time is negative or is not a number.";
inline constexpr const char* kGroupExtensionRequired = "The file must have the GRP extension.";
// File names that StartUpSettings appends to the settings folder.
inline constexpr const char* kSetupFileName = "vazivur.stp";
inline constexpr const char* kAutogroupFileName = "autogrp.vgr";

}  // namespace velt::text
