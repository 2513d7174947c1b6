/*
 * Checks FormatTime's text for a sample count at a rate: seconds with three decimals below a
 * minute, zero-padded minutes below an hour, and unpadded hours above that.
 */
#include "core/format_time.h"

#include <gtest/gtest.h>

namespace velt {
namespace {

TEST(FormatTime, ChoosesTheLayoutByMagnitude) {
  struct Case {
    std::int64_t samples, rate;
    const char* text;
  };
  // The cases sit at the layout edges: 59.999 s stays in seconds, exactly 60 s switches to
  // minutes, and a zero rate yields 0.000.
  const Case cases[] = {
      {22050 * 75 + 11025, 22050, "01:15.500"},
      {44100LL * 3723, 44100, "1:02:03.000"},
      {11025, 22050, "0.500"},
      {0, 44100, "0.000"},
      {44100 * 59 + 44099, 44100, "59.999"},
      {44100 * 60, 44100, "01:00.000"},
      {4410, 44100, "0.100"},  // exact whole milliseconds, no 0.099 from rounding
      {44100LL * 3600 * 10, 44100, "10:00:00.000"},
      {100, 0, "0.000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTime(c.samples, c.rate), c.text) << c.samples << "/" << c.rate;
}

}  // namespace
}  // namespace velt
