// One channel of the click-restoration engine: the adaptive AR outlier detector and the
// variable-dimension Kalman interpolator that DeClick and DeDurev share.
//
// Samples enter at the reader's position and leave, restored, at the detector's, which trails the
// reader by 2047 samples so that the speech analysis and DeDurev's large-block rebuild can look ahead.
// The detector predicts each sample from an AR(4) model whose coefficients a U-D factored RLS tracks;
// a sample whose prediction error exceeds the threshold times the error's standard deviation opens or
// extends an alarm, during which the Kalman state keeps every sample since the alarm opened (up to 126
// entries, the 128 x 128 covariance addressed through a rotating origin). When five clean decisions
// close the alarm, the samples under it are estimated from both sides and replace the input.
//
// Units: positions are absolute sample indices of the soundfile (int64); sample values are 16-bit
// units in single precision (8-bit data arrives scaled to 16 bits, wider data with its fraction). All buffers
// (about 160 KB) are taken by the constructor, which throws std::bad_alloc when they cannot be had; nothing
// allocates afterwards. Not thread-safe; a stereo engine owns two channels that run one after the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "restore/postfilter.h"
#include "restore/speech_analysis.h"
#include "restore/ud_rls.h"

namespace velt {

enum class RebuildSide { None, Left, Right };

struct ChannelSettings {
  float threshold = 3.5f;      // mu
  float smoothing = 0.0f;      // q, relative variance of the observation noise
  float postfiltering = 0.4f;  // 0: postfilter off
  float postfilterStepDown = -0.005f;
  float postfilterStepUp = 0.0005f;
  float prefilter = 0.0f;  // pre-emphasis coefficient c
  bool speech = true;
  bool detectionOff = false;
  int maxAlarmLength = 50;
  // DeDurev: the alarm bit of a detection byte makes the sample an outlier.
  bool markedAlarms = false;
  // DeDurev: manual blocks longer than 15 samples are rebuilt from this side.
  RebuildSide largeBlocks = RebuildSide::None;
  int channel = 0;  // 0 left or mono, 1 right: which bits of a detection byte are this channel's
  // The destination holds 8- or 16-bit samples: outputs are rounded to whole 16-bit values and clamped
  // to them. Off (24-bit, 32-bit and float destinations) they keep their fraction and their range.
  bool wholeSamples = true;
};

class DeClickChannel {
 public:
  static constexpr int kOrder = 4;
  static constexpr std::int64_t kRing = 2048;  // delay line and decision history
  static constexpr std::int64_t kRingMask = kRing - 1;
  static constexpr std::int64_t kLookAhead = kRing - 1;  // reader ahead of the detector
  static constexpr int kStateRing = 128;
  static constexpr int kStateMask = kStateRing - 1;
  static constexpr int kMaxState = kStateRing - 2;  // 126 entries
  static constexpr std::int64_t kWarmUp = kRing - 1 + 300;
  static constexpr int kLatticeWindow = 100;
  static constexpr float kInitialCovariance = 1000.0f;
  static constexpr float kSpeechThreshold = 10.0f;
  static constexpr std::int64_t kOutputRing = 4096;
  static constexpr std::int64_t kOutputMask = kOutputRing - 1;
  static constexpr int kLargeBlock = 15;  // manual blocks longer than this are rebuilt
  static constexpr int kForcedTail = 10;  // last samples of a large block, forced alarms
  static constexpr int kBlockKept = 100;  // a large block's state lives this long after its end
  static constexpr int kBlockQueue = 128;

  // Codes of ProcessBlock: the block was done and the other channel (or the engine) goes on; any
  // value up to 10000 ends the run.
  static constexpr int kHandOver = 10001;
  static constexpr int kNumericalError = 2;

  // Marks of an output sample.
  static constexpr std::uint8_t kMarkAlarm = 0x01;
  static constexpr std::uint8_t kMarkSpeech = 0x02;

  DeClickChannel();
  ~DeClickChannel();
  DeClickChannel(const DeClickChannel&) = delete;
  DeClickChannel& operator=(const DeClickChannel&) = delete;

  void Configure(const ChannelSettings& settings);

  // Starts a run at sample `first` with the next kLookAhead samples x[i * stride] and their detection
  // bytes det[i] (null: all zero). Fits the initial model to the first 100 pre-emphasised samples.
  void Start(std::int64_t first, const float* x, std::ptrdiff_t stride, const std::uint8_t* det);
  // Reads `count` further samples, running the detector on each sample that falls 2047 behind.
  // Returns kHandOver, or kNumericalError when the error variance became negative or not a number
  // (what was emitted before stays valid).
  int ProcessBlock(const float* x, std::ptrdiff_t stride, const std::uint8_t* det, std::int64_t count);
  // Ends the run: an open alarm is closed, the state's estimates become final and are emitted. With
  // copyTail the samples still in the delay line are emitted unchanged (the end of the input); without
  // it (a Break) emission stops at the last detected sample.
  void Finish(bool copyTail);

  // Samples [.., OutputEnd()) are final; the last kOutputRing - 1 of them can be read.
  std::int64_t OutputEnd() const { return emitNext_; }
  // Whole 16-bit values when the settings ask for whole samples.
  float Output(std::int64_t t) const { return out_[t & kOutputMask]; }
  // The restored value before the postfilter (the additional output file).
  float RawOutput(std::int64_t t) const { return raw_[t & kOutputMask]; }
  std::uint8_t Marks(std::int64_t t) const { return marks_[t & kOutputMask]; }

  std::int64_t ReaderPosition() const { return reader_; }
  std::int64_t DetectorPosition() const { return detector_; }
  std::int64_t Interventions() const { return interventions_; }
  // Closed alarms by length (index = length; the last entry also counts longer ones).
  const std::array<std::int64_t, kStateRing>& Histogram() const { return histogram_; }
  const float* Coefficients() const { return rls_.Coefficients(); }
  float NoiseVariance() const { return noise_; }

 private:
  struct Alarm {
    bool open = false;
    std::int64_t start = 0;
    std::int64_t lastFlagged = 0;
    int clean = 0;
    bool cut = false;  // outliers went on past the maximum length
  };
  struct LargeBlock {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t offset = 0;  // source distance, signed: negative on the left
    bool prepared = false;
  };

  // The state's slots for positions from..to (inclusive): one run of slots, or two where the rotating
  // origin wraps round; end exclusive.
  struct SlotRuns {
    int begin[2];
    int end[2];
    int count;
  };
  static SlotRuns Slots(std::int64_t from, std::int64_t to);

  void Read(float x, std::uint8_t det);
  int Detect();
  void TimeUpdate(std::int64_t t, float& prediction, float& variance);
  void MeasurementUpdate(std::int64_t t, float error, float h);
  void UpdateNoise(float error, float h);
  void UpdateModel(std::int64_t t);
  void CloseAlarm(std::int64_t last, std::int64_t length);
  void SaveAlarmState();
  void RestoreAlarmState();
  // The range of the restored samples before an alarm and, unless it was cut, of the clean ones that
  // closed it, relative to the current mean; false when there are none.
  bool LocalRange(std::int64_t start, std::int64_t length, std::int64_t last, float& low, float& high) const;
  // Whether an alarm is better left as it came (see the definition).
  bool KeepsItsSamples(std::int64_t start, std::int64_t length, std::int64_t last) const;
  // Whether the alarm lies on a passage the model cannot follow rather than on a click (see the
  // definition).
  bool SmoothDeparture(std::int64_t start, std::int64_t length, std::int64_t last) const;
  void KeepInLocalRange(std::int64_t start, std::int64_t length, std::int64_t last);
  void Finalise(std::int64_t t);
  // An output value as the destination takes it (ChannelSettings::wholeSamples).
  float Quantised(float value) const;
  void Emit(std::int64_t until);
  void EmitOne(std::int64_t t);
  // The best estimate so far of sample t, mean removed (final, or still in the state) and as a value.
  float Restored(std::int64_t t) const;
  float RestoredValue(std::int64_t t) const;
  LargeBlock* CoveringBlock(std::int64_t t);
  void PrepareRebuild(LargeBlock& block);
  float Synthesise(const LargeBlock& block, std::int64_t t) const;
  float& P(std::int64_t a, std::int64_t b) { return p_[(a & kStateMask) * kStateRing + (b & kStateMask)]; }

  ChannelSettings settings_;
  std::uint8_t alarmBit_ = 0;
  std::uint8_t manualBit_ = 0;
  float muSquared_ = 0;
  float speechSquared_ = 0;
  bool keepHistory_ = false;

  // Delay line, indexed by reader position & kRingMask.
  std::unique_ptr<float[]> y_;
  std::unique_ptr<float[]> x_;
  std::unique_ptr<std::uint8_t[]> inFlags_;
  // Decision history, indexed by detector position & kRingMask.
  std::unique_ptr<float[]> observed_;  // s - m as the detector saw it
  std::unique_ptr<float[]> est_;       // final estimates, mean removed
  // The mean a sample's values are relative to: at detection for observed_, once final for est_.
  std::unique_ptr<float[]> means_;
  std::unique_ptr<std::uint8_t[]> flags_;
  std::unique_ptr<float[]> coefficients_;  // DeDurev: the model at each sample, kOrder per sample
  // Kalman state (the signal less the current mean) and covariance (normalised to the driving noise),
  // indexed by position & kStateMask.
  std::unique_ptr<float[]> xh_;
  std::unique_ptr<float[]> p_;
  std::unique_ptr<float[]> column_;
  std::unique_ptr<float[]> gain_;
  // The state when the open alarm began: kOrder + 1 estimates and their covariance.
  std::array<float, kOrder + 1> savedX_{};
  std::array<float, (kOrder + 1) * (kOrder + 1)> savedP_{};
  float savedNoise_ = 0;
  float savedSlowNoise_ = 0;
  // Outputs, indexed by position & kOutputMask.
  std::unique_ptr<float[]> out_;
  std::unique_ptr<float[]> raw_;
  std::unique_ptr<std::uint8_t[]> marks_;
  std::unique_ptr<float[]> scratch_;  // lag search: samples and sums
  std::unique_ptr<LargeBlock[]> blocks_;

  UdRls rls_;
  SpeechAnalysis speech_;
  Postfilter postfilter_;

  std::int64_t first_ = 0;
  std::int64_t reader_ = 0;
  std::int64_t detector_ = 0;
  std::int64_t lo_ = 0;  // the state holds lo_ .. detector_ - 1
  std::int64_t emitNext_ = 0;
  float previousInput_ = 0;
  float previousOutput_ = 0;
  float previousRaw_ = 0;
  float mean_ = 0;
  float noise_ = 0;      // sigma^2
  float slowNoise_ = 0;  // sigma'^2
  float lambda_ = 1.0f;
  int everyFifth_ = 0;
  int afterAlarm_ = 0;
  std::int64_t silent_ = 0;  // detector samples in a row equal to the one before
  float previousDetected_ = 0;
  bool previousSuspect_ = false;  // the last sample passed, but only the edge bound
  Alarm alarm_;
  std::int64_t interventions_ = 0;
  std::array<std::int64_t, kStateRing> histogram_{};
  std::int64_t manualStart_ = -1;
  int blockHead_ = 0;
  int blockCount_ = 0;
};

}  // namespace velt
