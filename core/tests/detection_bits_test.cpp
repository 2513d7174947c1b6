/*
 * Exercises the detection-bit helpers on a DetectionFile kept in a scratch directory: bit names
 * and masks, EditBits applying Set, Clear and Toggle over a sample range, SelectModifiedArea
 * widening the area that edits report, and FindBits searching for runs of marked samples forward
 * or backward. Each fixture test calls Make to fill the file, runs the operation, then compares
 * Contents, the whole array read back, with a byte vector changed the same way. Layout invariants
 * are checked after edits. A closed file drives the Failed outcomes.
 */
#include "core/detection_bits.h"

#include <gtest/gtest.h>

#include "core/detection_file.h"
#include "core/progress.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScratchDir;

// A detection file holding the given bytes.
class DetectionFixture : public ::testing::Test {
 protected:
  // Creates bits.det for read and write and stores the bytes from sample 0. A failing ASSERT here
  // returns only from this helper, so the calling test goes on with whatever file exists.
  void Make(const Bytes& bytes) {
    ASSERT_TRUE(file_.Open(dir_.File("bits.det"), kOpenCreateReadWrite));
    ASSERT_EQ(file_.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())),
              static_cast<std::int64_t>(bytes.size()));
  }
  // Sizes the buffer from GetLength, which counts samples. It seeks to 0 first because earlier
  // calls may have left the position anywhere.
  Bytes Contents() {
    Bytes out(static_cast<std::size_t>(file_.GetLength()));
    file_.Seek(0, SeekOrigin::Begin);
    EXPECT_EQ(file_.Read(out.data(), static_cast<std::int64_t>(out.size())),
              static_cast<std::int64_t>(out.size()));
    return out;
  }

  // Declared before file_, so file_ is destroyed before the scratch directory it lives in.
  ScratchDir dir_;
  DetectionFile file_;
};

TEST(DetectionBits, NamesAndMasksFollowTheBitTable) {
  EXPECT_EQ(bits::kAlarmLeft, bits::Mask(1));
  EXPECT_EQ(bits::kManualLeft, bits::Mask(2));
  EXPECT_EQ(bits::kAlarmRight, bits::Mask(3));
  EXPECT_EQ(bits::kManualRight, bits::Mask(4));
  EXPECT_EQ(bits::kSpeechLeft, 0x40);
  EXPECT_EQ(bits::kSpeechRight, 0x80);
  // 0x16 has bits 1, 2 and 4 set, which are Mask(1), Mask(2) and Mask(4). The names come back in
  // rising bit order: alarm-left, manual-left, manual-right.
  EXPECT_EQ(BitNames(0x16), (std::vector<std::string>{"alarm-left", "manual-left", "manual-right"}));
  // Bits 0 and 5 of 0x21 have no name of their own, so they come back as "bit" followed by the bit
  // number.
  EXPECT_EQ(BitNames(0x21), (std::vector<std::string>{"bit0", "bit5"}));
  // For each bit 0..7, both its name and its single digit must parse back to that bit.
  for (int bit = 0; bit < 8; ++bit) {
    EXPECT_EQ(BitFromName(BitName(bit)), bit);
    EXPECT_EQ(BitFromName(std::string(1, static_cast<char>('0' + bit))), bit);
  }
  // Only the digits 0 to 7 are bit numbers, and a partial name such as alarm matches nothing.
  EXPECT_EQ(BitFromName("8"), std::nullopt);
  EXPECT_EQ(BitFromName("alarm"), std::nullopt);
  // Of the active bits 0x3C, only those also in 0xF0 stay: 0x3C & 0xF0 = 0x30.
  EXPECT_EQ(ActiveMask(0xF0, 0x3C), 0x30);
}

using EditBitsTest = DetectionFixture;

// Samples 100..149 carry alarm-left. Setting manual-left over 120..200 must OR into the marked and
// the zero samples alike and leave 0..119 and 201..299 untouched. The reported area is that range
// in ascending order, 120..200.
TEST_F(EditBitsTest, SettingOverPartOfARunSplitsItAndKeepsTheBytesOutside) {
  Bytes bytes(300, 0);
  std::fill(bytes.begin() + 100, bytes.begin() + 150, bits::kAlarmLeft);
  Make(bytes);
  ModifiedArea area;
  // Given from the higher sample to the lower, both included.
  ASSERT_EQ(EditBits(file_, BitOperation::Set, bits::kManualLeft, 200, 120, area), BitEditResult::Done);
  Bytes model = bytes;
  for (int i = 120; i <= 200; ++i)
    model[static_cast<std::size_t>(i)] |= bits::kManualLeft;
  EXPECT_EQ(Contents(), model);
  EXPECT_TRUE(area.any);
  EXPECT_EQ(area.lowest, 120);
  EXPECT_EQ(area.highest, 200);
  EXPECT_TRUE(file_.CheckInvariants().ok());
}

// About one byte in ten gets a random value, so the runs are short and scattered and each edit
// crosses many of them.
TEST_F(EditBitsTest, SetClearAndToggleMatchTheByteOperationsOverManyPieces) {
  Bytes model(5000, 0);
  testing::Random random(3);
  for (auto& b : model)
    b = random.Between(0, 9) == 0 ? static_cast<std::uint8_t>(random.Next()) : 0;
  Make(model);
  ModifiedArea area;
  struct Step {
    BitOperation operation;
    std::uint8_t mask;
    std::int64_t a, b;
  };
  // The steps include reversed bounds (3000, 1023), a two-sample toggle, and a range from 4000
  // past the last sample 4999.
  const Step steps[] = {
      {BitOperation::Set, 0x14, 1000, 3500},    {BitOperation::Clear, 0x06, 0, 4999},
      {BitOperation::Toggle, 0x81, 2047, 2048}, {BitOperation::Toggle, 0xFF, 4000, 9000},
      {BitOperation::Clear, 0x10, 3000, 1023},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(EditBits(file_, s.operation, s.mask, s.a, s.b, area), BitEditResult::Done);
    // Mirrors the clipping at the file's end: the model changes only up to sample 4999, so the
    // toggle over 4000..9000 affects 4000..4999.
    const std::int64_t hi = std::min<std::int64_t>(std::max(s.a, s.b), 4999);
    for (std::int64_t i = std::min(s.a, s.b); i <= hi; ++i) {
      auto& byte = model[static_cast<std::size_t>(i)];
      if (s.operation == BitOperation::Set) byte |= s.mask;
      if (s.operation == BitOperation::Clear) byte &= static_cast<std::uint8_t>(~s.mask);
      if (s.operation == BitOperation::Toggle) byte ^= s.mask;
    }
    ASSERT_EQ(Contents(), model);
  }
  EXPECT_EQ(file_.GetLength(), 5000);  // an edit past the end does not lengthen the file
  // The area gathers every step, and the Clear over 0..4999 already spans the whole file.
  EXPECT_EQ(area.lowest, 0);
  EXPECT_EQ(area.highest, 4999);
  EXPECT_TRUE(file_.CheckInvariants().ok());
}

// A zero mask is refused before any sample is touched, so the area stays empty and all 100 bytes
// keep their value 3.
TEST_F(EditBitsTest, AnEmptyMaskChangesNothing) {
  Make(Bytes(100, 3));
  ModifiedArea area;
  EXPECT_EQ(EditBits(file_, BitOperation::Set, 0, 0, 99, area), BitEditResult::NoActiveBits);
  EXPECT_FALSE(area.any);
  EXPECT_EQ(Contents(), Bytes(100, 3));
  // The user text for a missing mask is the one FindBits uses for the same outcome.
  EXPECT_STREQ(FindBitsText(FindBitsOutcome::NoActiveBits), "Select active bits.");
}

TEST(ModifiedAreaSelection, WidensByTenPixelsAndStaysInsideTheFile) {
  ModifiedArea area;
  // A fresh area has nothing to select.
  EXPECT_EQ(SelectModifiedArea(area, 4, 1000), std::nullopt);
  area.Include(500, 520);
  area.Include(480, 490);
  // The area is 480..520. At 4 samples per pixel, the ten-pixel margin is 40 samples, giving
  // 440..560.
  EXPECT_EQ(SelectModifiedArea(area, 4, 1000), (Selection{440, 560}));
  // At 100 samples per pixel the margin is 1000, which would reach -520 and 1520, so both ends are
  // clamped to the file: 0..999.
  EXPECT_EQ(SelectModifiedArea(area, 100, 1000), (Selection{0, 999}));
  area.Clear();
  EXPECT_EQ(SelectModifiedArea(area, 1, 1000), std::nullopt);
}

using FindBitsTest = DetectionFixture;

// Marks: a run of 20 at 100, single samples at 300 and 302, a run of 7 at 500 (bits 0x06), a run of 5
// at 2000 with bit 0x02 only, a run of 12 at 5000.
Bytes SearchBytes() {
  Bytes b(6000, 0);
  std::fill(b.begin() + 100, b.begin() + 120, 0x02);
  b[300] = b[302] = 0x02;
  // 0x06 includes bit 0x02, so every plain 0x02 search also sees this run of 7.
  std::fill(b.begin() + 500, b.begin() + 507, 0x06);
  std::fill(b.begin() + 2000, b.begin() + 2005, 0x02);
  std::fill(b.begin() + 5000, b.begin() + 5012, 0x80);
  return b;
}

TEST_F(FindBitsTest, OutcomesFollowTheCounterAndTheMaskRules) {
  Make(SearchBytes());
  struct Case {
    const char* what;
    FindBitsRequest request;
    FindBitsOutcome outcome;
    std::int64_t position;
  };
  auto forward = [](std::int64_t cursor, int count) {
    FindBitsRequest r;
    r.cursor = cursor;
    r.count = count;
    return r;
  };
  // Backward, the counted stretch is reported by its lowest sample. From 5900, the run 5000..5011
  // is counted down to 5007. From 5005 that run is skipped, and the run of 5 at 2000 is found.
  auto backward = [](std::int64_t cursor, int count) {
    FindBitsRequest r;
    r.cursor = cursor;
    r.count = count;
    r.direction = FindDirection::Backward;
    return r;
  };
  // With active 0x06, both bits are required, and only the run of 7 at 500 has them. Ignoring
  // settings, or an active mask with no visible bit, falls back to any visible bit: active 0x10
  // with visible 0x02 finds the 0x02 run at 2000.
  auto withMask = [](FindBitsRequest r, std::uint8_t active, std::uint8_t visible, bool ignore) {
    r.activeMask = active;
    r.visibleMask = visible;
    r.ignoreBitSettings = ignore;
    return r;
  };
  auto withResolution = [](FindBitsRequest r, std::int64_t resolution) {
    r.resolution = resolution;
    return r;
  };
  // As the cases show, a search starting inside a run skips the rest of it: from 105 the run of 20
  // is passed and the run of 7 at 500 qualifies. The singles at 300 and 302 fail count 2 because
  // the zero at 301 restarts the counter. With resolution 70, the search from 40 starts at 110,
  // again inside the run.
  const Case cases[] = {
      {"inside a run of 20, count 5: the next run of 5 or more", forward(105, 5), FindBitsOutcome::Found,
       500},
      {"from before the run", forward(50, 5), FindBitsOutcome::Found, 100},
      {"count 1 finds a single sample", forward(200, 1), FindBitsOutcome::Found, 300},
      {"the counter restarts at a gap", forward(200, 2), FindBitsOutcome::Found, 500},
      {"forward starts one resolution step on", withResolution(forward(40, 5), 70), FindBitsOutcome::Found,
       500},
      {"count 13 inside the run of 20", forward(0, 13), FindBitsOutcome::Found, 100},
      {"nothing that long at all", forward(0, 21), FindBitsOutcome::NotFound, -1},
      {"at the last sample", forward(5999, 1), FindBitsOutcome::EndOfFile, -1},
      {"a step past the end", withResolution(forward(5990, 1), 10), FindBitsOutcome::EndOfFile, -1},
      // Counted downwards 5011..5007: the lowest sample of the counted stretch.
      {"backward: the lowest sample of the stretch", backward(5900, 5), FindBitsOutcome::Found, 5007},
      {"backward from inside a run skips it", backward(5005, 5), FindBitsOutcome::Found, 2000},
      {"backward count 20", backward(5999, 20), FindBitsOutcome::Found, 100},
      {"backward at sample 0", backward(0, 1), FindBitsOutcome::BeginningOfFile, -1},
      {"backward nothing before", backward(99, 1), FindBitsOutcome::NotFound, -1},
      {"every bit of the active mask", withMask(forward(0, 3), 0x06, 0xFF, false), FindBitsOutcome::Found,
       500},
      {"ignore bit settings: any visible bit", withMask(forward(0, 3), 0x06, 0xFF, true),
       FindBitsOutcome::Found, 100},
      {"empty active mask: any visible bit", withMask(forward(600, 3), 0, 0x80, false),
       FindBitsOutcome::Found, 5000},
      {"active bits outside the visible ones", withMask(forward(600, 3), 0x10, 0x02, false),
       FindBitsOutcome::Found, 2000},
      {"no visible bit", withMask(forward(0, 3), 0x02, 0, false), FindBitsOutcome::NoActiveBits, -1},
  };
  // The position is compared only for Found; the other outcomes report -1 in the table but leave
  // the position unchecked.
  for (const Case& c : cases) {
    const FindBitsResult result = FindBits(file_, c.request);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    if (c.outcome == FindBitsOutcome::Found) {
      EXPECT_EQ(result.position, c.position) << c.what;
    }
  }
  EXPECT_STREQ(FindBitsText(FindBitsOutcome::EndOfFile), "End of the file.");
  EXPECT_STREQ(FindBitsText(FindBitsOutcome::BeginningOfFile), "Beginning of the file.");
  EXPECT_STREQ(FindBitsText(FindBitsOutcome::NotFound),
               "Couldn't find selected number of bits in this direction.");
  // Found has no message, so there is nothing to show the user.
  EXPECT_EQ(FindBitsText(FindBitsOutcome::Found), nullptr);
}

TEST_F(FindBitsTest, ALongSearchShowsProgressAfterTwentyPiecesAndCanBeCancelled) {
  Bytes bytes(200000, 0);
  bytes[150000] = bits::kManualRight;
  Make(bytes);
  std::vector<double> reported;
  ProgressFunction keepGoing([&reported](double f) {
    reported.push_back(f);
    return Flow::Continue;
  });
  FindBitsRequest request;
  request.count = 1;
  // Progress is reported from the twentieth piece on, so 146 pieces searched before the find give
  // 146 - 19 = 127 reports.
  const FindBitsResult found = FindBits(file_, request, &keepGoing);
  EXPECT_EQ(found.outcome, FindBitsOutcome::Found);
  EXPECT_EQ(found.position, 150000);
  // 146 pieces searched before the find, the first 19 quietly.
  ASSERT_EQ(reported.size(), 146u - 19u);
  // The fractions never go back and stay strictly between 0 and 1, since the search ends at
  // 150000, before the file's end.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_GT(reported.front(), 0.0);
  EXPECT_LT(reported.back(), 1.0);

  int calls = 0;
  ProgressFunction cancel([&calls](double) {
    ++calls;
    return Flow::Stop;
  });
  // Stop from the first report ends the search as Cancelled, with no further call.
  EXPECT_EQ(FindBits(file_, request, &cancel).outcome, FindBitsOutcome::Cancelled);
  EXPECT_EQ(calls, 1);
}

// Closing the file makes later access fail. FindBits and EditBits turn that into their Failed
// result, not NotFound or Done.
TEST_F(FindBitsTest, AFailedFileEndsTheSearchAsFailed) {
  Make(SearchBytes());
  file_.Close();
  EXPECT_EQ(FindBits(file_, FindBitsRequest{}).outcome, FindBitsOutcome::Failed);
  ModifiedArea area;
  EXPECT_EQ(EditBits(file_, BitOperation::Set, 1, 0, 10, area), BitEditResult::Failed);
}

}  // namespace
}  // namespace velt
