// The click-restoration engine over soundfiles: DeClick (writeDetection = 1: the detector decides and
// its alarms go to the detection file) and DeDurev (writeDetection = 0: the detection file's marks
// decide too, and manual blocks may be rebuilt), for mono sources (one channel engine) and stereo
// sources (two channel engines that hand over to each other with code 10001 after every piece and
// share the interleaved reads and writes).
//
// A whole-file run creates the destination and the detection file. A range run works from 7000
// samples before the range to 2070 after it (so the model settles and the look-ahead is filled) but
// writes samples and detection bytes only inside the range, keeping the other bits of the bytes it
// rewrites. At the end of the input the samples still in the delay line (the last 2047) are copied
// unchanged. Files go in blocks of 2048 frames; every buffer is taken by Check, none per block.
// 8- and 16-bit results hold the rounded and clamped 16-bit values the engine always wrote; 24-bit,
// 32-bit and float results are written in the source's format from the unrounded values, and float
// results keep values beyond full scale.
// Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/wave_header.h"
#include "restore/declick_channel.h"
#include "restore/restoration_engine.h"

namespace velt {

class DeClickEngine final : public RestorationEngine {
 public:
  static constexpr std::int64_t kLookBack = 7000;
  static constexpr std::int64_t kLookAhead = 2048 + 22;
  static constexpr std::int64_t kBlockFrames = 2048;
  static constexpr std::size_t kHistogramSize = DeClickChannel::kStateRing;

  // channels: 1 for a mono source, 2 for a stereo one.
  DeClickEngine(UserInterface& ui, int channels);
  ~DeClickEngine() override;

  int Channels() const { return channels_; }
  // Alarms inside the written range: their number and their lengths (index = length, the last entry
  // also counting longer ones), over both channels.
  std::int64_t Interventions() const { return figures_.interventions; }
  const std::array<std::int64_t, kHistogramSize>& Histogram() const { return histogram_; }
  // The run wrote speech marks (a DeClick run that found no detection file at its start).
  bool WroteSpeechMarks() const { return speechMarks_; }

 protected:
  bool Check() override;
  void Configure(const RestorationParameters& parameters, const RestorationFiles& files) override;
  RunStatus Process(std::int64_t rangeStart, std::int64_t rangeEnd, bool showReport) override;
  void Finish() override;

 private:
  class Files;

  bool OpenOutputs(Files& files, const WaveHeader& format, bool whole, std::int64_t start,
                   std::int64_t length);
  bool Drain(Files& files, std::int64_t upTo);
  void CountAlarms(std::int64_t from, std::int64_t to);

  int channels_;
  RestorationParameters parameters_;
  RestorationFiles files_;
  ChannelSettings settings_[2];
  std::unique_ptr<DeClickChannel> engines_[2];
  // Samples in 16-bit units through the file layer's float path, whatever the source's width.
  std::vector<float> input_;
  std::vector<std::uint8_t> inputMarks_;
  std::vector<float> output_;
  std::vector<float> rawOutput_;
  std::vector<std::uint8_t> outputMarks_;
  std::vector<std::uint8_t> oldMarks_;
  std::array<std::int64_t, kHistogramSize> histogram_{};
  std::int64_t alarmRun_[2] = {0, 0};  // length of the alarm run the written range ends in, per channel
  bool writeDetection_ = true;
  bool extraOutput_ = false;
  bool speechMarks_ = false;
  std::int64_t written_ = 0;  // outputs before this position are handled
  std::int64_t writeFrom_ = 0;
  std::int64_t writeTo_ = 0;
};

}  // namespace velt
