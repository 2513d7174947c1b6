/*
 * Checks the stored byte forms of the restoration parameter block and of the DeClick record
 * against hand-written golden bytes, and that decoding what was encoded gives an equal object
 * back. It also checks the report text DeClickParameterText builds from a record, and that a
 * DeClickDescriptor writes its record into a parameter field and reads it back. Each test encodes
 * first and then decodes, so a layout change shows up both as a golden mismatch and as a failed
 * round trip.
 */
#include "restore/declick_record.h"

#include <gtest/gtest.h>

#include "restore/restoration_parameters.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RestorationParameters, StartValuesAndTheStoredBlockLayout) {
  const RestorationParameters p;
  const auto block = p.Encode();
  // Hand-written from the field table: seven uint16 and an int16, six float32, two int32, three uint16.
  const Bytes golden = {
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,  // flags
      0x00, 0x00, 0x00, 0x00,                          // smoothing 0
      0x00, 0x00, 0xC0, 0x40,                          // threshold 6
      0x00, 0x00, 0x00, 0x00,                          // postfiltering 0
      0x0A, 0xD7, 0xA3, 0xBB,                          // step down -0.005
      0x6F, 0x12, 0x03, 0x3A,                          // step up 0.0005
      0x00, 0x00, 0x00, 0x00,                          // prefilter 0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // range
      0x00, 0x00, 0x00, 0x00, 0x32, 0x00,              // smoothing off, postfiltering off, max alarm 50
  };
  // The golden table holds 54 bytes, so this pins the packed size. The block Encode returns may be
  // longer, and the next check but one requires every byte past the packed fields to be zero.
  ASSERT_EQ(golden.size(), RestorationParameters::kPackedSize);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + golden.size()), golden);
  EXPECT_TRUE(std::all_of(block.begin() + golden.size(), block.end(), [](auto b) { return b == 0; }));

  RestorationParameters changed;
  // Three fields are moved off their start values, so the round trip catches a field that Decode
  // skips or reads from the wrong place.
  changed.largeBlocks = kLargeBlocksNone;
  changed.rangeEnd = 123456;
  changed.threshold = 7.25f;
  RestorationParameters back;
  ASSERT_TRUE(RestorationParameters::Decode(changed.Encode(), back));
  EXPECT_EQ(back, changed);
  // A zero buffer of 53 bytes, one short of the packed size, is refused.
  EXPECT_FALSE(RestorationParameters::Decode(Bytes(53, 0), back));
}

TEST(DeClickRecord, GoldenBytesOfBothForms) {
  DeClickRecord r;
  r.mode = DeClickRecord::kStereo | DeClickRecord::kMusicAndSpeech;
  r.smoothing = 1.0f;
  r.postfiltering = 0.5f;
  r.threshold = 4.0f;
  r.retouch = 0;
  r.interventions = 0x01020304;
  r.ratio = 2.0f;
  r.postfilterStepDown = -1.0f;
  r.postfilterStepUp = 0.25f;
  r.prefilterCoefficient = 0.0f;
  r.detectionOff = 1;
  r.smoothingOff = 0;
  r.postfilteringOff = 1;
  r.maxAlarmLength = 60;
  Bytes bytes(DeClickRecord::kSize);
  r.Encode(bytes);
  // The 44 golden bytes equal kSize, so the record fills its buffer with no slack.
  const Bytes golden = {0x44, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00,
                        0x00, 0x80, 0x40, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00,
                        0x00, 0x40, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3E, 0x00,
                        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3C, 0x00};
  EXPECT_EQ(bytes, golden);

  DeClickRecord back;
  ASSERT_TRUE(DeClickRecord::Decode(bytes, back));
  EXPECT_EQ(back, r);
  // The code-1 form is the same without the last field.
  Bytes old(DeClickRecord::kOldSize);
  // The true argument selects the code-1 form, which is written into a buffer of kOldSize bytes
  // and must equal the first 42 bytes of the full form.
  r.Encode(old, true);
  EXPECT_EQ(old, Bytes(golden.begin(), golden.begin() + 42));
  ASSERT_TRUE(DeClickRecord::Decode(old, back, true));
  // Decoding the short form sets maxAlarmLength to 50, not the 60 the record held.
  EXPECT_EQ(back.maxAlarmLength, 50) << "the older form knows no maximum length";
}

TEST(DeClickRecord, ParameterTextWithItsNoBreakSpaces) {
  DeClickRecord r;
  r.mode = DeClickRecord::kStereo | DeClickRecord::kMusic;
  r.threshold = 3.5f;
  r.smoothing = 0.05f;
  r.postfiltering = 0.2f;
  r.interventions = 17;
  r.ratio = 0.0125f;
  r.maxAlarmLength = 50;
  // The no-break space is spelled as UTF-8 here. Ordinary spaces remain after the commas and in
  // the last two lines, so the expected text pins which gaps are which.
  const std::string nb = "\u00A0";
  EXPECT_EQ(DeClickParameterText(r),
            "Processing mode:" + nb + "stereo, music.\r\nDetection" + nb + "threshold:" + nb +
                "3.500, Smoothing" + nb + "factor:" + nb + "0.050,\r\nPostfiltering" + nb + "factor:" + nb +
                "0.200, Maximum" + nb + "length" + nb + "of" + nb + "detection" + nb + "alarms:" + nb +
                "50, \r\nTotal number of interventions: 17,\r\n" + "Processing time/play time ratio: 0.013.");

  r.mode = DeClickRecord::kPseudostereo | DeClickRecord::kMusicAndSpeech;
  r.detectionOff = r.smoothingOff = r.postfilteringOff = 1;
  r.retouch = 1;
  // With every off flag set, each stage reads "off" in place of its factor, the maximum alarm
  // length is left out and Retouch appears. Pseudostereo is followed by a no-break space before
  // its comma.
  EXPECT_EQ(DeClickParameterText(r, true),
            "Processing mode:" + nb + "pseudostereo" + nb + ", music" + nb + "and" + nb +
                "speech.\r\nDetection" + nb + "off, Smoothing" + nb + "off,\r\nPostfiltering" + nb +
                "off, Retouch,\r\n" +
                "Total number of interventions: 17,\r\nProcessing time/play time ratio: 0.013.");
}

TEST(DeClickRecord, DescriptorStoresAndReadsTheRecordInTheParameterField) {
  ToolCatalog catalog;
  DeClickRecord r;
  r.interventions = 99;
  const DeClickDescriptor written(ToolCode::DeClick, r);
  ParameterRecord field;
  // The field is pre-filled with 0xEE so that the check below proves WriteRecord zeroes everything
  // past the record instead of leaving old bytes.
  field.fill(0xEE);
  written.WriteRecord(field);
  EXPECT_TRUE(std::all_of(field.begin() + DeClickRecord::kSize, field.end(), [](auto b) { return b == 0; }));
  auto read = std::make_unique<DeClickDescriptor>();
  ASSERT_TRUE(read->ReadRecord(field));
  EXPECT_EQ(read->Record(), r);
  EXPECT_EQ(read->Name(), "DeClick");
  // A DeDurev descriptor made by the catalog gives an empty parameter text.
  EXPECT_EQ(catalog.Make(ToolCode::DeDurev)->Name(), "DeDurev");
  EXPECT_EQ(catalog.Make(ToolCode::DeDurev)->ParameterText(), "");
}

}  // namespace
}  // namespace velt
