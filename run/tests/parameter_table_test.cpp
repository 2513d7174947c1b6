/*
 * Builds a four-row sample table (a number row with five spelled steps, a whole number, a choice
 * and a switch) and checks how ParameterSpec reads typed text and spells values back, how the
 * table's defaults pass Check, and which refusal text Check gives for each kind of bad value.
 */
#include "run/parameter_table.h"

#include <gtest/gtest.h>

namespace velt {
namespace {

ParameterTable Sample() {
  // Level's five entries sit at 1, 3, 5, 7 and 9; the test below reads 9 as "very-large", 1 as
  // "very small" and spells 7 as "large".
  ParameterSpec level{.key = "level",
                      .label = "Level",
                      .unit = "dB",
                      .kind = ParameterKind::Number,
                      .defaultValue = 5,
                      .minimum = 0,
                      .maximum = 10,
                      .rangeText = "Bad level.",
                      .entries = FiveStepEntries(1, 3, 5, 7, 9)};
  ParameterSpec order{.key = "order",
                      .label = "Order",
                      .kind = ParameterKind::Whole,
                      .defaultValue = 2,
                      .minimum = 1,
                      .maximum = 4};
  // A choice row takes no limits: only the two entry values 20 and 40 pass.
  ParameterSpec slope{.key = "slope",
                      .label = "Slope",
                      .kind = ParameterKind::Choice,
                      .defaultValue = 20,
                      .entries = {{"20", 20, {}}, {"40", 40, {}}}};
  ParameterSpec on{.key = "on", .label = "On", .kind = ParameterKind::Switch};
  return ParameterTable({level, order, slope, on});
}

TEST(ParameterTable, ReadsWordsAndNumbersAndRefusesInTheRowsOwnWords) {
  const ParameterTable table = Sample();
  const ParameterSpec& level = *table.Find("level");
  // The hyphenated and the spaced, capitalised spellings both reach an entry, so word matching
  // ignores case and treats a hyphen like a space.
  EXPECT_EQ(level.ValueOf("very-large"), 9);
  EXPECT_EQ(level.ValueOf("Very small"), 1) << "the spellings a user types are one word";
  EXPECT_EQ(level.ValueOf("2.5"), 2.5);
  // A number with trailing text is refused, and so is "nan".
  EXPECT_FALSE(level.ValueOf("2.5x"));
  EXPECT_FALSE(level.ValueOf("nan"));
  EXPECT_FALSE(table.Find("slope")->ValueOf("30")) << "a choice takes its entries only";
  EXPECT_EQ(level.Spell(7), "large");
  // A value that hits no entry is spelled as a plain number.
  EXPECT_EQ(level.Spell(2.5), "2.5");

  ParameterValues values = table.Defaults();
  EXPECT_EQ(values.Get("level"), 5);
  EXPECT_FALSE(values.On("on"));
  // An empty result from Check means the values are accepted.
  EXPECT_FALSE(table.Check(values));
  struct Case {
    const char* key;
    double value;
    const char* refusal;
  };
  // A row with its own rangeText refuses in those words; the other rows get a refusal built from
  // their label and their limits or entries.
  for (const Case& c :
       {Case{"level", 10.5, "Bad level."}, Case{"order", 2.5, "Order must lie between 1 and 4."},
        Case{"order", 0, "Order must lie between 1 and 4."},
        Case{"slope", 30, "Slope must be one of 20, 40."}, Case{"on", 2, "On is on (1) or off (0)."}}) {
    ParameterValues bad = table.Defaults();
    bad.Set(c.key, c.value);
    const auto refusal = table.Check(bad);
    ASSERT_TRUE(refusal) << c.key << " " << c.value;
    EXPECT_EQ(*refusal, c.refusal);
  }
  // Limits lists each row as a "--key" option, with the entry words in their hyphenated form.
  EXPECT_NE(table.Limits().find("--level"), std::string::npos);
  EXPECT_NE(table.Limits().find("very-small"), std::string::npos);
}

}  // namespace
}  // namespace velt
