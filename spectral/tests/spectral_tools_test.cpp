// The descriptors of DeNoise and DeHiss: the record's place in the soundtree's parameter field, and the
// catalog making the right descriptor for each code.
#include "spectral/spectral_tools.h"

#include <gtest/gtest.h>

#include <vector>

namespace velt {
namespace {

DeNoiseRecord Sample() {
  DeNoiseRecord record;
  record.value = 0.25f;
  record.smoothingRange = 1;
  record.frequencyCarving = 0;
  record.frameSize = 3;
  record.overlay = 4;
  record.noisePrintName = "Side A groove";
  record.ratio = 0.5f;
  return record;
}

TEST(NoiseReductionDescriptor, WritesTheRecordAtTheStartOfAnOtherwiseZeroField) {
  ParameterRecord field;
  field.fill(0xEE);  // what an earlier record left behind
  NoiseReductionDescriptor(ToolCode::DeNoise, Sample()).WriteRecord(field);
  const auto record = Sample().Encode();
  std::vector<std::uint8_t> expected(kParameterRecordSize, 0);
  std::copy(record.begin(), record.end(), expected.begin());
  EXPECT_EQ(std::vector<std::uint8_t>(field.begin(), field.end()), expected);
  // 0.25f, then the indices 1, 0, 3, 4 as int16, the name at 12, 0.5f at 44.
  EXPECT_EQ((std::vector<std::uint8_t>(field.begin(), field.begin() + 14)),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3E, 1, 0, 0, 0, 3, 0, 4, 0, 'S', 'i'}));
  EXPECT_EQ((std::vector<std::uint8_t>(field.begin() + 44, field.begin() + 48)),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x3F}));
}

TEST(NoiseReductionDescriptor, DeHissLeavesTheNameFieldEmpty) {
  ParameterRecord field{};
  NoiseReductionDescriptor(ToolCode::DeHiss, Sample()).WriteRecord(field);
  for (std::size_t i = 12; i < 44; ++i)
    EXPECT_EQ(field[i], 0) << i;
}

TEST(NoiseReductionDescriptor, TheCatalogReadsEachToolBackUnderItsOwnNameAndWords) {
  ToolCatalog catalog;
  RegisterSpectralTools(catalog);
  ParameterRecord field{};
  NoiseReductionDescriptor(ToolCode::DeNoise, Sample()).WriteRecord(field);

  const auto deNoise = catalog.Read(ToolCode::DeNoise, field);
  EXPECT_EQ(deNoise->Code(), ToolCode::DeNoise);
  EXPECT_EQ(deNoise->Name(), "DeNoise");
  EXPECT_EQ(deNoise->ParameterText(),
            "NoisePrint: Side A groove, Weight: 0.25,\r\nSmoothing range: Small, Frame size: Large,\r\n"
            "Frequency carving: None, Overlay: Very large,\r\nProcessing time / play time ratio: 0.50.");

  const auto deHiss = catalog.Read(ToolCode::DeHiss, field);
  EXPECT_EQ(deHiss->Name(), "DeHiss");
  EXPECT_EQ(deHiss->ParameterText(),
            "Gain: 0.25,\r\nSmoothing range: Small, Frame size: Large,\r\nFrequency carving: None, "
            "Overlay: Very large,\r\nProcessing time / play time ratio: 0.50.");

  // What the catalog makes by code is a descriptor of that tool; the round trip keeps the record.
  const auto made = catalog.Make(ToolCode::DeNoise);
  ASSERT_TRUE(made->ReadRecord(field));
  EXPECT_EQ(dynamic_cast<const NoiseReductionDescriptor&>(*made).Record(), Sample());
  EXPECT_EQ(catalog.Make(ToolCode::DeHiss)->Code(), ToolCode::DeHiss);
}

}  // namespace
}  // namespace velt
