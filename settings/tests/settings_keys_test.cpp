/*
 * Tests the setting-key table. Each key's text form must survive a get-then-set round trip
 * unchanged. A bad value must be refused with the exact message from settings_texts.h or the
 * table, and the refusal must leave the settings untouched.
 */
#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "settings/settings_texts.h"

namespace velt {
namespace {

TEST(SettingKeys, EveryValueShownCanBeSetAgainUnchanged) {
  std::set<std::string> keys;
  Settings s;
  // Values that differ from the defaults (a negative device, a fractional float and a name with
  // spaces) make the round trip test more than the defaults.
  s.playDevice = -1;
  s.localPlayTime = 0.3f;
  s.destinationDetection = "a name with spaces.det";
  for (const SettingKey& key : SettingKeys()) {
    EXPECT_TRUE(keys.insert(key.key).second) << key.key << " twice";
    Settings copy = s;
    // set returns nullopt when it accepts a value and the refusal text when it does not.
    EXPECT_EQ(key.set(copy, key.get(s)), std::nullopt) << key.key << " = " << key.get(s);
    EXPECT_EQ(copy, s) << key.key;
    // The lookup must return the table entry itself, at the same address.
    EXPECT_EQ(FindSettingKey(key.key), &key);
  }
  EXPECT_EQ(FindSettingKey("no-such-key"), nullptr);
}

TEST(SettingKeys, ValuesAreCheckedWithTheSetupsOwnWords) {
  struct Case {
    const char* key;
    std::string value;
    std::optional<std::string> refusal;  // nullopt: accepted
  };
  const std::vector<Case> cases = {
      {"undo-buffer-size", "0", std::nullopt},
      {"undo-buffer-size", "-1", text::kUndoSizeNotPositive},
      {"undo-buffer-size", "lots", text::kUndoSizeNotPositive},
      {"play-buffers-per-second", "0", text::kBufferCountInvalid},
      {"record-buffers-per-second", "-2", text::kBufferCountInvalid},
      {"record-buffers-per-second", "4.5", text::kBufferCountInvalid},
      {"play-buffers-per-second", "40000", "A buffer count is at most 32767."},
      {"local-play-time", "0", text::kPlayTimeInvalid},
      {"local-processing-time", "nan", text::kPlayTimeInvalid},
      {"local-processing-time", "inf", text::kPlayTimeInvalid},
      {"local-play-time", "0.25", std::nullopt},
      {"local-play-time", "1e300", text::kPlayTimeInvalid},
      {"response-delay", "0", std::nullopt},
      {"response-delay", "-1", text::kResponseTimeInvalid},
      {"response-delay", "400ms", text::kResponseTimeInvalid},
      {"play-device", "default", std::nullopt},
      {"record-device", "-2", "A device is a number that 'velt devices' lists, or default (-1)."},
      {"autosave", "off", std::nullopt},
      {"autosave", "maybe", "The value is on or off (1 or 0)."},
      {"selection-style", "3", "The selection style is 0, 1 or 2."},
      {"destination-soundfile", std::string(255, 'n'), std::nullopt},
  };
  for (const Case& c : cases) {
    const SettingKey* key = FindSettingKey(c.key);
    ASSERT_NE(key, nullptr) << c.key;
    Settings s;
    EXPECT_EQ(key->set(s, c.value), c.refusal) << c.key << " " << c.value;
    if (c.refusal) {
      // A refused value leaves every setting at its default.
      EXPECT_EQ(s, Settings{}) << c.key;
    }
  }
  Settings s;
  EXPECT_NE(FindSettingKey("temporary-folder")->set(s, std::string(256, 't')), std::nullopt);
  ASSERT_EQ(FindSettingKey("local-play-time")->set(s, "2.5"), std::nullopt);
  EXPECT_EQ(s.localPlayTime, 2.5f);
  // The word default is stored as device -1.
  ASSERT_EQ(FindSettingKey("play-device")->set(s, "default"), std::nullopt);
  EXPECT_EQ(s.playDevice, -1);
}

}  // namespace
}  // namespace velt
