// The presets file byte for byte, and the presets dialog's rules for adding, storing, removing and
// selecting presets across the three band layouts.
#include "toolbox/equalizer_presets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

// Builds a zero-filled SliderValues and copies the listed values into its first slots in order, so
// Values({}) is all zeros and Values({1, 2}) leaves every slot after the second at 0.
SliderValues Values(std::initializer_list<int> v) {
  SliderValues out{};
  std::size_t i = 0;
  for (int x : v)
    out[i++] = static_cast<std::int16_t>(x);
  return out;
}

// Writes a signed value as its 16-bit two's-complement pattern through PutU16, so -8 is stored as
// 0xFFF8 in whatever byte order PutU16 uses.
void PutI16(std::vector<std::uint8_t>& out, int v) {
  testing::PutU16(out, static_cast<std::uint16_t>(v));
}

// The file is a 2-byte count and one 128-byte zero-padded name per stored preset, then four fixed
// tables of 30 rows each. These are the 10-band rows (600 bytes), the 9-band rows (540), the
// 8-band rows (480) and a flag word per preset (60). Together the tables take 1680 bytes whatever
// the count.
TEST(EqualizerPresets, FileIsCountNamesAndFourTablesOfThirtyRows) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets;
  ASSERT_TRUE(presets.Add("Warm", 10, Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), ui));
  ASSERT_TRUE(presets.Add("Old 78", 8, Values({-1, -2, -3, -4, -5, -6, -7, -8}), ui));

  std::vector<std::uint8_t> golden;
  PutI16(golden, 2);
  for (const std::string name : {"Warm", "Old 78"}) {
    std::vector<std::uint8_t> field(128, 0);
    std::copy(name.begin(), name.end(), field.begin());
    golden.insert(golden.end(), field.begin(), field.end());
  }
  // 10-band rows: Warm as given; Old 78 from the 8-band dialog, bands 9 and 10 from band 8.
  for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
    PutI16(golden, v);
  for (int v : {-1, -2, -3, -4, -5, -6, -7, -8, -8, -8})
    PutI16(golden, v);
  // The 28 unused 10-band rows are zeros: 28 rows × 10 bands × 2 bytes = 560 bytes.
  golden.resize(golden.size() + 28 * 10 * 2, 0);
  // 9-band rows: Warm's band 9 from band 9; Old 78's from band 8.
  for (int v : {1, 2, 3, 4, 5, 6, 7, 8, 9})
    PutI16(golden, v);
  for (int v : {-1, -2, -3, -4, -5, -6, -7, -8, -8})
    PutI16(golden, v);
  golden.resize(golden.size() + 28 * 9 * 2, 0);
  for (int v : {1, 2, 3, 4, 5, 6, 7, 8})
    PutI16(golden, v);
  for (int v : {-1, -2, -3, -4, -5, -6, -7, -8})
    PutI16(golden, v);
  golden.resize(golden.size() + 28 * 8 * 2, 0);
  // The flag words record the layout each preset was added from: 0x1 for Warm from the 10-band
  // dialog, 0x4 for Old 78 from the 8-band one.
  PutI16(golden, 0x1);
  PutI16(golden, 0x4);
  golden.resize(golden.size() + 28 * 2, 0);
  // With two presets: 2 + 256 + 1680 = 1938 bytes.
  ASSERT_EQ(golden.size(), 2u + 2 * 128 + 1680);
  EXPECT_EQ(presets.Encode(), golden);

  // Decoding the golden bytes must rebuild presets equal to the ones that produced them.
  EqualizerPresets back;
  EXPECT_EQ(back.Decode(golden), PresetFileState::Loaded);
  EXPECT_EQ(back, presets);

  testing::ScratchDir dir;
  // Save must write exactly the bytes Encode gives.
  ASSERT_TRUE(presets.Save(dir.File("vazivur.eql"), ui));
  EXPECT_EQ(testing::ReadBytes(dir.File("vazivur.eql")), golden);
  EqualizerPresets loaded;
  EXPECT_EQ(loaded.Load(dir.File("vazivur.eql")), PresetFileState::Loaded);
  EXPECT_EQ(loaded, presets);
  // Loading a missing file reports Missing and also empties the two presets this object was
  // holding.
  EXPECT_EQ(loaded.Load(dir.File("missing.eql")), PresetFileState::Missing);
  EXPECT_EQ(loaded.Count(), 0);
}

TEST(EqualizerPresets, AddingFromTheNineBandDialogFillsTheOtherLayoutsByTheRules) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets;
  // Adding to an empty set puts the preset at index 0.
  ASSERT_EQ(presets.Add("Nine", 9, Values({1, 2, 3, 4, 5, 6, 7, 8, 9}), ui), 0);
  // From the 9-band dialog the 10-band row takes bands 1 to 9 as given and fills band 10 from band
  // 8 (value 8), not band 9. The 8-band row drops band 9, and only the 9-band flag is set.
  EXPECT_EQ(presets.Row(0, 10), Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 8}));
  EXPECT_EQ(presets.Row(0, 9), Values({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(presets.Row(0, 8), Values({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(presets.Flags(0), kPresetFor9Bands);
}

TEST(EqualizerPresets, APresetOfTenBandsSelectedForEightShowsTheNoticeAndLoadsItsFirstEight) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets;
  ASSERT_TRUE(presets.Add("Ten", 10, Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), ui));
  // Selecting in the layout the preset was made for returns its row and shows no notice.
  EXPECT_EQ(presets.Select(0, 10, ui), Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ui.information.empty());
  // In the 8-band layout the 10-band preset returns its first eight values and shows one notice.
  EXPECT_EQ(presets.Select(0, 8, ui), Values({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(ui.information.size(), 1u);
  EXPECT_EQ(
      ui.information[0],
      "This preset has been defined for different sampling frequency. You may have to adjust it manually.\n"
      "If you wish to store the preset for this frequency, add it with the same name.");
  // Adding it again with the same name stores the 8-band row and sets that layout's flag.
  ui.Answer("eq-preset.change", "&Yes");
  // The scripted Yes answers the change confirmation, and the existing preset keeps index 0 rather
  // than gaining a second entry.
  ASSERT_EQ(presets.Add("Ten", 8, Values({-1, -1, -1, -1, -1, -1, -1, -1}), ui), 0);
  EXPECT_EQ(presets.Flags(0), kPresetFor10Bands | kPresetFor8Bands);
  EXPECT_EQ(presets.Row(0, 8), Values({-1, -1, -1, -1, -1, -1, -1, -1}));
  // The 10-band row set by the first Add is untouched by the 8-band store.
  EXPECT_EQ(presets.Row(0, 10), Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ui.asked.back().text,
            "The preset with this name already exists. Are you sure you want to change it?");
}

TEST(EqualizerPresets, TheThirtyFirstIsRefusedAndRemovingMovesTheLaterOnesDown) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets;
  // Thirty presets fill every row; 10 - i % 3 cycles the source layout through 10, 9 and 8 bands.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(
        presets.Add("P" + std::to_string(i), 10 - i % 3, Values({i, i, i, i, i, i, i, i, i, -i}), ui));
  }
  // The thirty-first preset is refused with a single error, whatever its layout or values.
  EXPECT_FALSE(presets.Add("One too many", 10, Values({}), ui));
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Too many presets. Cannot add."});

  EqualizerPresets five;
  for (int i = 1; i <= 5; ++i) {
    // 8 + i % 3 gives P1..P5 the layouts 9, 10, 8, 9, 10, so the rows and flags that shift on
    // removal differ from preset to preset.
    five.Add("P" + std::to_string(i), 8 + i % 3, Values({i, i, i, i, i, i, i, i, i + 10, i + 20}), ui);
  }
  const EqualizerPresets before = five;
  // Scripted replies are used in order: the first removal attempt gets No, the second Yes.
  ui.Answer("eq-preset.remove", "&No");
  ui.Answer("eq-preset.remove", "&Yes");
  // Declining the confirmation returns false and leaves every field as before.
  EXPECT_FALSE(five.Remove(1, ui));
  EXPECT_EQ(five, before);
  ASSERT_TRUE(five.Remove(1, ui));
  EXPECT_EQ(ui.asked.back().text, "Are you sure you want to delete the preset \"P2\"?");
  ASSERT_EQ(five.Count(), 4);
  const int kept[] = {0, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Each preset after the removed P2 moves down one index along with its name, flags and all
    // three rows.
    EXPECT_EQ(five.Name(i), before.Name(kept[i]));
    EXPECT_EQ(five.Flags(i), before.Flags(kept[i]));
    for (int bands : {8, 9, 10})
      EXPECT_EQ(five.Row(i, bands), before.Row(kept[i], bands));
  }
  // The vacated row is unused and empty.
  EXPECT_EQ(five.Encode().size(), 2u + 4 * 128 + 1680);
}

TEST(EqualizerPresets, FactoryPresetsCanNeitherChangeNorGo) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets = FactoryPresets();
  ASSERT_GE(presets.Count(), 3);
  const EqualizerPresets before = presets;
  const int rumble = presets.Find("Rumble cut");
  ASSERT_GE(rumble, 0);
  EXPECT_TRUE(presets.IsFactory(rumble));
  // Store, Remove and Add under a factory name are each refused with the same error, giving three
  // errors. Add is refused even after the change confirmation is answered Yes.
  EXPECT_FALSE(presets.Store(rumble, 10, Values({}), ui));
  EXPECT_FALSE(presets.Remove(rumble, ui));
  ui.Answer("eq-preset.change", "&Yes");
  EXPECT_FALSE(presets.Add("Rumble cut", 9, Values({}), ui));
  EXPECT_EQ(ui.errors,
            std::vector<std::string>(3, "This is a factory preset. You may neither change nor delete it."));
  EXPECT_EQ(presets, before);
  const auto entries = presets.ListEntries();
  // The list starts with a (none) entry, so preset i is entry i + 1, and factory presets carry a
  // leading "* ".
  EXPECT_EQ(entries.front(), "(none)");
  EXPECT_EQ(entries[static_cast<std::size_t>(rumble + 1)], "* Rumble cut");
  for (int i = 0; i < presets.Count(); ++i) {
    // Every factory preset is marked for all three layouts as well as factory.
    EXPECT_EQ(presets.Flags(i), kPresetFor10Bands | kPresetFor9Bands | kPresetFor8Bands | kPresetFactory);
  }
}

// A cut-off file (a killed or full-disk save) is damaged wherever it was cut: reading the part that is
// there would give gains of 0 dB that nobody set.
TEST(EqualizerPresets, AShortOrEmptyFileIsDamagedAndABadCountIsRefused) {
  testing::ScriptedUserInterface ui;
  EqualizerPresets presets;
  presets.Add("A", 10, Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), ui);
  const auto bytes = presets.Encode();
  // One preset needs 2 + 128 + 1680 = 1810 bytes. The cuts below fall at empty, inside the count,
  // just after it, inside the name, inside the 9-band table (2 + 128 + 600 + 100) and one byte
  // short.
  ASSERT_EQ(bytes.size(), 2 + 128 + 1680u);
  EqualizerPresets back;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{2 + 64},
                                std::size_t{2 + 128 + 600 + 100}, bytes.size() - 1}) {
    std::string problem;
    // Each cut must give Damaged, leave no presets and fill in a reason.
    EXPECT_EQ(back.Decode(std::span(bytes.data(), cut), &problem), PresetFileState::Damaged) << cut;
    EXPECT_EQ(back.Count(), 0) << cut;
    EXPECT_FALSE(problem.empty()) << cut;
  }
  std::string problem;
  back.Decode(std::span(bytes.data(), 730), &problem);
  // The reason gives the length that was read and the 1810 bytes that a count of 1 calls for.
  EXPECT_EQ(problem, "it is cut off after 730 of its 1810 bytes");
  back.Decode(std::span(bytes.data(), 0), &problem);
  EXPECT_EQ(problem, "it is empty");
  // Bytes past the last field are no harm.
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(7);
  ASSERT_EQ(back.Decode(longer), PresetFileState::Loaded);
  EXPECT_EQ(back.Row(0, 10), Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  std::vector<std::uint8_t> tooMany = bytes;
  // Setting only byte 0 to 31 turns the count into 31, which shows the count's low byte comes
  // first. A count above the 30 rows the tables hold is Damaged.
  tooMany[0] = 31;
  EXPECT_EQ(back.Decode(tooMany), PresetFileState::Damaged);
  EXPECT_EQ(back.Count(), 0);
  // 0xFFFF as the count is refused as well.
  tooMany[0] = 0xFF;
  tooMany[1] = 0xFF;
  EXPECT_EQ(back.Decode(tooMany), PresetFileState::Damaged);

  // A name without a terminator keeps 127 characters, so it can be written back.
  std::vector<std::uint8_t> unterminated = bytes;
  // All 128 name bytes become 'x', leaving no zero byte in the field.
  std::fill(unterminated.begin() + 2, unterminated.begin() + 130, 'x');
  ASSERT_EQ(back.Decode(unterminated), PresetFileState::Loaded);
  EXPECT_EQ(back.Name(0), std::string(127, 'x'));
  EqualizerPresets again;
  again.Decode(back.Encode());
  EXPECT_EQ(again, back);
}

TEST(EqualizerPresets, TheProgramsFileStartsWithTheFactoryPresets) {
  testing::ScratchDir dir;
  ::setenv("VELT_DATA_DIR", dir.path().c_str(), 1);
  testing::ScriptedUserInterface ui;
  // The path is resolved in the folder named by VELT_DATA_DIR, so the variable is set only around
  // the call and removed straight after, keeping other tests away from the scratch folder.
  const std::string path = PresetFilePath(ui);
  ::unsetenv("VELT_DATA_DIR");
  EXPECT_EQ(path, dir.File("vazivur.eql"));
  EqualizerPresets presets;
  // When no file exists yet, resolving the path creates one holding exactly the factory presets.
  ASSERT_EQ(presets.Load(path), PresetFileState::Loaded);
  EXPECT_EQ(presets, FactoryPresets());
  // An existing file is left as it is.
  testing::WriteBytes(path, {0, 0});
  ::setenv("VELT_DATA_DIR", dir.path().c_str(), 1);
  PresetFilePath(ui);
  ::unsetenv("VELT_DATA_DIR");
  // The two-byte file with a count of 0 is left byte for byte as it was written.
  EXPECT_EQ(testing::ReadBytes(path), (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace velt
