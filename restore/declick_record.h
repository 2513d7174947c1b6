// The parameter record a DeClick run leaves in the soundtree info of its result (44 bytes under tool
// code 21; an older 42-byte form without the last field under code 1), its descriptor, and the
// parameter text the info view shows.
//
// Texts carry no-break spaces (U+00A0, written as UTF-8) exactly where the info view has them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "soundtree/tool_descriptor.h"

namespace velt {

struct RestorationParameters;
struct RunResult;

struct DeClickRecord {
  static constexpr std::size_t kSize = 44;
  static constexpr std::size_t kOldSize = 42;  // tool code 1

  // Mode bits.
  static constexpr std::uint16_t kMono = 0x01;
  static constexpr std::uint16_t kPseudostereo = 0x02;
  static constexpr std::uint16_t kStereo = 0x04;
  static constexpr std::uint16_t kStereoLeft = 0x08;
  static constexpr std::uint16_t kStereoRight = 0x10;
  static constexpr std::uint16_t kMusic = 0x20;
  static constexpr std::uint16_t kMusicAndSpeech = 0x40;

  std::uint16_t mode = kMono | kMusic;
  float smoothing = 0.05f;
  float postfiltering = 0.2f;
  float threshold = 3.5f;
  std::uint16_t retouch = 0;
  std::int32_t interventions = 0;
  float ratio = 0.0f;
  float postfilterStepDown = -0.005f;
  float postfilterStepUp = 0.0005f;
  float prefilterCoefficient = 0.0f;
  std::uint16_t detectionOff = 0;
  std::uint16_t smoothingOff = 0;
  std::uint16_t postfilteringOff = 0;
  std::uint16_t maxAlarmLength = 50;  // not in the 42-byte form

  // The record of a finished DeClick run: mode from the source's channels and the material.
  static DeClickRecord FromRun(const RestorationParameters& parameters, const RunResult& result,
                               int channels);

  // Writes kSize bytes (kOldSize with old = true).
  void Encode(std::span<std::uint8_t> out, bool old = false) const;
  static bool Decode(std::span<const std::uint8_t> in, DeClickRecord& out, bool old = false);
  bool operator==(const DeClickRecord&) const = default;
};

// The info view's text of a record; old selects the code-1 layout without the maximum length.
std::string DeClickParameterText(const DeClickRecord& record, bool old = false);

class DeClickDescriptor final : public ToolDescriptor {
 public:
  explicit DeClickDescriptor(ToolCode code = ToolCode::DeClick, DeClickRecord record = {})
      : code_(code), record_(record) {}
  ToolCode Code() const override { return code_; }
  std::string Name() const override { return ToolName(code_); }
  void WriteRecord(ParameterRecord& field) const override;
  bool ReadRecord(const ParameterRecord& field) override;
  std::string ParameterText() const override;
  const DeClickRecord& Record() const { return record_; }

 private:
  ToolCode code_;
  DeClickRecord record_;
};

}  // namespace velt
