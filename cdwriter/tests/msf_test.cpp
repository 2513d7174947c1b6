/*
 * Checks the conversions between frame counts, disc addresses and minute:second:frame times, the
 * two-digit BCD encoding, and the parsing of cue-sheet times with their limits. Each case table
 * pairs an input with the result the functions must give, and each failing case reports its input.
 */
#include "cdwriter/msf.h"

#include <gtest/gtest.h>

namespace velt::cd {
namespace {

// An address counts frames from the start of the program area, and the time shown adds the
// 150-frame pause: 4349 + 150 = 4499 = 59 × 75 + 74 gives 0:59:74.
TEST(Msf, DiscAddressesReadAsTheDiscShowsThem) {
  struct Case {
    int address;
    Msf msf;
  };
  const Case cases[] = {
      {0, {0, 2, 0}},                               // the program area starts after the two-second pause
      {-150, {0, 0, 0}},                            // the pause before track 1
      {-151, {99, 59, 74}},                         // lead-in addresses wrap to 90 minutes and more
      {-45150, {90, 0, 0}},   {4349, {0, 59, 74}},  // 4499 frames
      {449849, {99, 59, 74}},                       // the last address whose time can be shown
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddressToMsf(c.address), c.msf) << c.address;
}

TEST(Msf, FramesAndMsfConvertBothWays) {
  // The values sit on both sides of a second (74, 75) and of a minute (4499, 4500), and each must
  // come back unchanged.
  for (int frames : {0, 1, 74, 75, 4499, 4500, 333000, 449999}) {
    const Msf msf = FramesToMsf(frames);
    EXPECT_LT(msf.seconds, 60);
    EXPECT_LT(msf.frames, 75);
    EXPECT_EQ(MsfToFrames(msf), frames);
  }
  // 74 minutes is 74 × 60 × 75 = 333000 frames.
  EXPECT_EQ(FramesToMsf(333000), (Msf{74, 0, 0}));
  EXPECT_EQ(FormatMsf({1, 2, 3}), "01:02:03");
  EXPECT_EQ(FormatMsfShort({0, 2, 0}), "0:2:0");
}

TEST(Msf, BcdHoldsTwoDigitsAndLimitsLargerValues) {
  EXPECT_EQ(ToBcd(0), 0x00);
  EXPECT_EQ(ToBcd(9), 0x09);
  EXPECT_EQ(ToBcd(10), 0x10);
  EXPECT_EQ(ToBcd(59), 0x59);
  EXPECT_EQ(ToBcd(99), 0x99);
  // Any value above 99 comes out as 0x99.
  EXPECT_EQ(ToBcd(100), 0x99);
  EXPECT_EQ(ToBcd(170), 0x99);
  for (int v = 0; v < 100; ++v)
    EXPECT_EQ(FromBcd(ToBcd(v)), v);
}

// Parsing checks only the form of three colon-separated numbers; a parsed time that breaks the cue
// limits on minutes, seconds or frames still parses but fails InCueLimits.
TEST(Msf, CueTimesParseAndTheLimitsOfACueSheetHold) {
  struct Case {
    const char* text;
    bool parses;
    bool inLimits;
  };
  const Case cases[] = {
      {"00:00:00", true, true},   {"79:59:74", true, true},     {"0:2:0", true, true},
      {"80:00:00", true, false},  {"00:60:00", true, false},    {"00:00:75", true, false},
      {"00:00", false, false},    {"00:00:0a", false, false},   {"00:00:00:00", false, false},
      {"-1:00:00", false, false}, {"0000:00:00", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    const auto msf = ParseMsf(c.text);
    EXPECT_EQ(msf.has_value(), c.parses) << c.text;
    if (msf) {
      EXPECT_EQ(InCueLimits(*msf), c.inLimits) << c.text;
    }
  }
}

}  // namespace
}  // namespace velt::cd
