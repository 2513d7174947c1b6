/*
 * Builds the table of named settings that the command line shows and sets, each entry pairing a
 * key and help texts with a getter and a setter over Settings. Templates over a member pointer
 * make the common kinds (on/off, device, buffer count, seconds, text), so their lambdas need no
 * capture and convert to the plain function pointers SettingKey holds. Every setter parses the
 * text and writes the member only after the value passes its range check, otherwise returning the
 * reason. The table is built once on first use and looked up by exact key.
 */
#include "settings/settings_keys.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "settings/settings_texts.h"

namespace velt {

namespace {

// Matching is exact and case-sensitive: "On" or " 1" is refused.
std::optional<bool> ParseFlag(std::string_view text) {
  if (text == "1" || text == "on" || text == "yes" || text == "true") return true;
  if (text == "0" || text == "off" || text == "no" || text == "false") return false;
  return std::nullopt;
}

// from_chars takes neither leading spaces nor a plus sign and reports values past long long as an
// error; ptr != end refuses trailing text such as "12ms".
std::optional<long long> ParseInteger(std::string_view text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<float> ParseSeconds(std::string_view text) {
  // strtod needs a zero-terminated string, which a string_view does not promise, hence the copy.
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // end must reach the copy's end, so "2s" is refused; strtod still skips leading whitespace.
  if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
  // A value past a float's range has no float to become (the conversion would be undefined).
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(value);
}

std::string Flag(bool on) {
  return on ? "on" : "off";
}

// Every flag setter passes "The value", giving "The value is on or off (1 or 0).".
std::string FlagRefused(std::string_view key) {
  return fmt::format("{} is on or off (1 or 0).", key);
}

// The member pointer is a template argument, so the lambdas reach the field without capturing and
// decay to SettingKey's function pointers; each member gets its own instantiation.
template <bool Settings::*Member>
SettingKey FlagKey(const char* key, const char* label) {
  return {key, label, "on or off", [](const Settings& s) { return Flag(s.*Member); },
          [](Settings& s, std::string_view text) -> std::optional<std::string> {
            const auto on = ParseFlag(text);
            if (!on) return FlagRefused("The value");
            s.*Member = *on;
            return std::nullopt;
          }};
}

// For int32 fields used as switches: any nonzero value shows as on, and setting stores exactly 1
// or 0.
template <std::int32_t Settings::*Member>
SettingKey Int32FlagKey(const char* key, const char* label) {
  return {key, label, "on or off", [](const Settings& s) { return Flag(s.*Member != 0); },
          [](Settings& s, std::string_view text) -> std::optional<std::string> {
            const auto on = ParseFlag(text);
            if (!on) return FlagRefused("The value");
            s.*Member = *on ? 1 : 0;
            return std::nullopt;
          }};
}

template <std::int32_t Settings::*Member>
SettingKey DeviceKey(const char* key, const char* label) {
  return {
      key, label, "a device number of 'velt devices', or default (-1)",
      [](const Settings& s) { return s.*Member == -1 ? std::string("default") : std::to_string(s.*Member); },
      [](Settings& s, std::string_view text) -> std::optional<std::string> {
        // "default" is taken as -1, the index for the system's default device. The upper bound is
        // the int16 maximum because the settings record also stores a 16-bit copy of each device
        // index.
        const auto index = text == "default" ? std::optional<long long>(-1) : ParseInteger(text);
        if (!index || *index < -1 || *index > std::numeric_limits<std::int16_t>::max())
          return std::string("A device is a number that 'velt devices' lists, or default (-1).");
        s.*Member = static_cast<std::int32_t>(*index);
        return std::nullopt;
      }};
}

template <std::int16_t Settings::*Member>
SettingKey BuffersKey(const char* key, const char* label) {
  return {key, label, "an integer from 1 to 32767",
          [](const Settings& s) { return std::to_string(s.*Member); },
          [](Settings& s, std::string_view text) -> std::optional<std::string> {
            const auto count = ParseInteger(text);
            // Zero and negatives get the Setup dialog's text; above 32767 gets its own, as the
            // field is int16.
            if (!count || *count <= 0) return std::string(text::kBufferCountInvalid);
            if (*count > std::numeric_limits<std::int16_t>::max())
              return std::string("A buffer count is at most 32767.");
            s.*Member = static_cast<std::int16_t>(*count);
            return std::nullopt;
          }};
}

template <float Settings::*Member>
SettingKey SecondsKey(const char* key, const char* label) {
  return {key, label, "seconds, above 0", [](const Settings& s) { return fmt::format("{}", s.*Member); },
          [](Settings& s, std::string_view text) -> std::optional<std::string> {
            const auto seconds = ParseSeconds(text);
            // The float checks still matter: a double such as 1e-50 passes ParseSeconds but
            // becomes 0.0f, which !(x > 0.0f) refuses; the negated form is also true for any NaN.
            if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0.0f))
              return std::string(text::kPlayTimeInvalid);
            s.*Member = *seconds;
            return std::nullopt;
          }};
}

template <std::string Settings::*Member>
SettingKey TextKey(const char* key, const char* label) {
  return {key, label, "a name of at most 255 bytes", [](const Settings& s) { return s.*Member; },
          [](Settings& s, std::string_view text) -> std::optional<std::string> {
            // A record text field is 256 bytes with its terminator, so 255 bytes is the longest
            // name; a 256-byte name gives "The name is 256 bytes long; the setup keeps at most
            // 255.".
            if (text.size() >= kSettingsTextSize)
              return fmt::format("The name is {} bytes long; the setup keeps at most {}.", text.size(),
                                 kSettingsTextSize - 1);
            // A zero byte would end the stored, zero-terminated name early.
            if (text.find('\0') != std::string_view::npos)
              return std::string("A name cannot hold a zero byte.");
            s.*Member = std::string(text);
            return std::nullopt;
          }};
}

const std::vector<SettingKey>& Table() {
  // Built on the first call (static local initialisation is thread-safe since C++11) and never
  // changed, so pointers into it stay valid for the program's life; this order is the order
  // SettingKeys gives.
  static const std::vector<SettingKey> table = {
      {"synchronization",
       "Synchronization (bit set: cursor position, resolution, multiplier, marker, offset, "
       "block, stereo, info)",
       "an integer from 0 to 65535", [](const Settings& s) { return std::to_string(s.synchronization); },
       [](Settings& s, std::string_view text) -> std::optional<std::string> {
         const auto bits = ParseInteger(text);
         // The range is that of the uint16 field, so the cast cannot wrap.
         if (!bits || *bits < 0 || *bits > 0xFFFF)
           return std::string("The synchronization bits are 0 to 65535.");
         s.synchronization = static_cast<std::uint16_t>(*bits);
         return std::nullopt;
       }},
      FlagKey<&Settings::automaticStrip>("automatic-strip", "Automatic strip"),
      FlagKey<&Settings::askToSaveGroup>("ask-to-save-group", "Ask whether to save the current group"),
      FlagKey<&Settings::ctrlSelectsBlocks>("ctrl-selects-blocks", "Use CTRL to select blocks"),
      {"selection-style", "Selection style", "0, 1 or 2",
       [](const Settings& s) { return std::to_string(s.selectionStyle); },
       [](Settings& s, std::string_view text) -> std::optional<std::string> {
         const auto style = ParseInteger(text);
         // Only styles 0..2 are accepted, the same range the record reader keeps.
         if (!style || *style < 0 || *style > 2) return std::string("The selection style is 0, 1 or 2.");
         s.selectionStyle = static_cast<std::uint16_t>(*style);
         return std::nullopt;
       }},
      FlagKey<&Settings::fullPathNames>("full-path-names", "Full path names"),
      FlagKey<&Settings::ignoreBitSettings>("ignore-bit-settings", "Ignore bit settings in 'Find bits'"),
      {"undo-buffer-size", "Undo buffer size: (frames)", "an integer from 0",
       [](const Settings& s) { return std::to_string(s.undoBufferSize); },
       [](Settings& s, std::string_view text) -> std::optional<std::string> {
         const auto size = ParseInteger(text);
         // Zero is allowed; only negatives get the dialog's text, and values past int32 are
         // refused before the cast.
         if (!size || *size < 0) return std::string(text::kUndoSizeNotPositive);
         if (*size > std::numeric_limits<std::int32_t>::max())
           return std::string("The undo buffer size is at most 2147483647.");
         s.undoBufferSize = static_cast<std::int32_t>(*size);
         return std::nullopt;
       }},
      FlagKey<&Settings::screenSaver>("screen-saver", "Enable VELT screen saver"),
      FlagKey<&Settings::autosave>("autosave", "Autosave"),
      DeviceKey<&Settings::playDevice>("play-device", "Play device"),
      DeviceKey<&Settings::recordDevice>("record-device", "Record device"),
      BuffersKey<&Settings::buffersPerSecondPlay>("play-buffers-per-second",
                                                  "Buffers per second during play:"),
      BuffersKey<&Settings::buffersPerSecondRecord>("record-buffers-per-second",
                                                    "Buffers per second during record:"),
      FlagKey<&Settings::fakeVuDisplay>("fake-vu-display", "Use fake VU display"),
      SecondsKey<&Settings::localPlayTime>("local-play-time", "Local play time (seconds):"),
      SecondsKey<&Settings::localProcessingTime>("local-processing-time", "Local processing time (seconds):"),
      FlagKey<&Settings::turboPlotting>("turbo-plotting", "Enable turbo plotting"),
      FlagKey<&Settings::timeScaleInSeconds>("time-scale-in-seconds", "Time scale in seconds"),
      FlagKey<&Settings::fastFormatConversion>("fast-format-conversion", "Fast format conversion"),
      Int32FlagKey<&Settings::timeSync>("time-sync", "Time sync"),
      Int32FlagKey<&Settings::playAndShow>("play-and-show", "Play and Show"),
      {"response-delay", "Response delay (in milliseconds):", "milliseconds, from 0",
       [](const Settings& s) { return std::to_string(s.responseDelay); },
       [](Settings& s, std::string_view text) -> std::optional<std::string> {
         const auto delay = ParseInteger(text);
         // Negative and past-int32 values share the dialog's response-time text.
         if (!delay || *delay < 0 || *delay > std::numeric_limits<std::int32_t>::max())
           return std::string(text::kResponseTimeInvalid);
         s.responseDelay = static_cast<std::int32_t>(*delay);
         return std::nullopt;
       }},
      TextKey<&Settings::destinationSoundfile>("destination-soundfile", "Destination soundfile name"),
      TextKey<&Settings::destinationDetection>("destination-detection-file",
                                               "Destination detection file name"),
      TextKey<&Settings::temporaryFolder>("temporary-folder", "Temporary folder"),
  };
  return table;
}

}  // namespace

std::span<const SettingKey> SettingKeys() {
  // The span views the static table, so it stays valid after return.
  return Table();
}

// A linear, case-sensitive search by exact key; nullptr when no entry matches, which callers must
// check.
const SettingKey* FindSettingKey(std::string_view key) {
  for (const SettingKey& entry : Table()) {
    if (key == entry.key) return &entry;
  }
  return nullptr;
}

}  // namespace velt
