/*
 * Checks ParsePosition against a table of texts and rates, and checks ParseRange on both separator
 * forms and its errors.
 */
#include "terminal/positions.h"

#include <gtest/gtest.h>

namespace velt {
namespace {

TEST(Positions, SamplesAndTimes) {
  struct Case {
    const char* text;
    std::int64_t rate;
    std::optional<std::int64_t> samples;
  };
  // Rate 0 is enough for a sample number but makes "2.5" fail. For example, "1:02.5" at 44100 is
  // 62.5 * 44100 = 2756250.
  const Case cases[] = {
      {"44100", 0, 44100},           {"2.5", 44100, 110250},          {"1:02.5", 44100, 2756250},
      {"1:00:00", 8000, 28800000},   {"250ms", 48000, 12000},         {"3s", 22050, 66150},
      {"1:60", 44100, std::nullopt}, {"1.5:00", 44100, std::nullopt}, {"abc", 44100, std::nullopt},
      {"2.5", 0, std::nullopt},      {"-5", 44100, std::nullopt},     {"", 44100, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParsePosition(c.text, c.rate), c.samples) << c.text;
}

TEST(Positions, Ranges) {
  auto r = ParseRange("100:2000", 44100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 100);
  EXPECT_EQ(r->end, 2000);
  r = ParseRange("1:02.5..1:03", 1000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 62500);
  EXPECT_EQ(r->end, 63000);
  std::string error;
  EXPECT_FALSE(ParseRange("500:100", 44100, &error));
  EXPECT_EQ(error, "the end of a range must lie after its start");
  // Three colons with no ".." can't be split into a START and an END.
  EXPECT_FALSE(ParseRange("1:2:3", 44100, &error));
}

}  // namespace
}  // namespace velt
