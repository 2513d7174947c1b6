#include "restore/declick_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/detection_bits.h"
#include "restore/ar_model.h"
#include "restore/block_rebuild.h"

namespace velt {

namespace {

constexpr float kNoiseForgetting = 0.98f;
constexpr float kSlowNoiseForgetting = 0.866f;
constexpr float kModelForgetting = 0.98f;
// Below this first diagonal element of D the model forgets old samples; above it (a quiet signal
// that excites the model little) it keeps them, so its covariance cannot wind up.
constexpr float kForgetBelow = 0.01f;
constexpr int kUpdateEvery = 5;
constexpr int kUpdatesAfterAlarm = 10;
// A regressor with less energy than this (in squared sample units) is digital silence: it carries
// nothing about the coefficients, and would only let the parameter covariance grow.
constexpr float kSilentRegressor = 1e-2f;
// Each round of pulling an unstable model's poles inward scales them by this.
constexpr float kPoleShrink = 0.99f;
// The sample just before an alarm joins it when its prediction error was above this many standard
// deviations (squared). On music and speech with crackle this gains 3 to 5 dB; a lower bound gains
// a little more there but takes good samples on tones, and taking every sample before costs on clicks.
constexpr float kEdgeSquared = 3.0f * 3.0f;
// The error variance never falls below this (squared sample units): over digital silence it would
// otherwise decay to zero and every sample after it would be an outlier.
constexpr float kNoiseFloor = 1.0f;
// After this many samples of digital silence the model starts afresh when the signal comes back.
constexpr std::int64_t kSilenceReset = 256;
// Estimates under an alarm stay within the range of the clean samples this far either side.
constexpr std::int64_t kRangeReach = 32;
constexpr std::int64_t kClean = DeClickChannel::kOrder + 1;
// What an alarm takes away is a slow curve when the energy of its sample-to-sample change is below
// this share of its own energy (white noise gives 2, a click's sharp edges about 1 and more).
constexpr float kSmoothDeparture = 0.4f;
// How far either side of an alarm the signal's level is measured, to tell an onset from a click, and
// by how much (RMS) the level after it must exceed the level before.
constexpr std::int64_t kAround = 128;
constexpr float kOnsetRise = 1.25f;

// Delay-line flags.
constexpr std::uint8_t kInSpeech = 0x01;
constexpr std::uint8_t kInMarked = 0x02;
constexpr std::uint8_t kInManual = 0x04;
// Decision flags.
constexpr std::uint8_t kSpeech = 0x01;
constexpr std::uint8_t kFlagged = 0x02;
constexpr std::uint8_t kAlarm = 0x04;

std::int16_t ToSample(float value) {
  // NaN cannot reach here (the detector stops first), but a clamp that lets it through would turn
  // it into an arbitrary sample.
  if (!(value > -32768.0f)) return -32768;
  if (!(value < 32767.0f)) return 32767;
  return static_cast<std::int16_t>(std::lrint(value));
}

}  // namespace

DeClickChannel::DeClickChannel()
    : y_(new float[kRing]),
      x_(new float[kRing]),
      inFlags_(new std::uint8_t[kRing]),
      observed_(new float[kRing]),
      est_(new float[kRing]),
      means_(new float[kRing]),
      flags_(new std::uint8_t[kRing]),
      coefficients_(new float[kRing * kOrder]),
      xh_(new float[kStateRing]),
      p_(new float[kStateRing * kStateRing]),
      column_(new float[kStateRing]),
      gain_(new float[kStateRing]),
      out_(new float[kOutputRing]),
      raw_(new float[kOutputRing]),
      marks_(new std::uint8_t[kOutputRing]),
      scratch_(new float[2 * (kRebuildWindow + kRebuildMaxLag + 1)]),
      blocks_(new LargeBlock[kBlockQueue]) {}

DeClickChannel::~DeClickChannel() = default;

void DeClickChannel::Configure(const ChannelSettings& settings) {
  settings_ = settings;
  settings_.maxAlarmLength = std::max(1, settings.maxAlarmLength);
  alarmBit_ = settings.channel == 0 ? bits::kAlarmLeft : bits::kAlarmRight;
  manualBit_ = settings.channel == 0 ? bits::kManualLeft : bits::kManualRight;
  muSquared_ = settings.threshold * settings.threshold;
  speechSquared_ = kSpeechThreshold * kSpeechThreshold;
  keepHistory_ = settings.largeBlocks == RebuildSide::Left;
  postfilter_.Configure(settings.postfiltering, settings.postfilterStepDown, settings.postfilterStepUp);
}

void DeClickChannel::Start(std::int64_t first, const float* x, std::ptrdiff_t stride,
                           const std::uint8_t* det) {
  first_ = first;
  reader_ = first;
  detector_ = first;
  emitNext_ = first;
  previousInput_ = previousOutput_ = previousRaw_ = 0;
  mean_ = noise_ = slowNoise_ = 0;
  everyFifth_ = 0;
  afterAlarm_ = 0;
  alarm_ = Alarm{};
  silent_ = 0;
  previousDetected_ = 0;
  previousSuspect_ = false;
  interventions_ = 0;
  histogram_.fill(0);
  manualStart_ = -1;
  blockHead_ = blockCount_ = 0;
  speech_.Reset();
  postfilter_.Reset();
  std::fill(inFlags_.get(), inFlags_.get() + kRing, std::uint8_t{0});
  std::fill(flags_.get(), flags_.get() + kRing, std::uint8_t{0});
  std::fill(est_.get(), est_.get() + kRing, 0.0f);
  std::fill(means_.get(), means_.get() + kRing, 0.0f);
  std::fill(coefficients_.get(), coefficients_.get() + kRing * kOrder, 0.0f);

  for (std::int64_t i = 0; i < kLookAhead; ++i)
    Read(x[i * stride], det ? det[i] : 0);

  // The initial model: a lattice fitted to the first 100 pre-emphasised samples.
  float window[kLatticeWindow];
  for (int i = 0; i < kLatticeWindow; ++i)
    window[i] = y_[(first + i) & kRingMask];
  float reflections[kOrder];
  LatticeReflections(window, kLatticeWindow, kOrder, reflections);
  rls_.Reset(kInitialCovariance);
  ReflectionsToAr(reflections, kOrder, rls_.Coefficients());
  lambda_ = 1.0f;

  // The state starts with kOrder + 1 unknown values before `first`.
  std::fill(p_.get(), p_.get() + kStateRing * kStateRing, 0.0f);
  std::fill(xh_.get(), xh_.get() + kStateRing, 0.0f);
  lo_ = first - (kOrder + 1);
  for (std::int64_t t = lo_; t < first; ++t)
    P(t, t) = kInitialCovariance;
}

void DeClickChannel::Read(float x, std::uint8_t det) {
  const std::int64_t t = reader_;
  const float value = x;
  const float y = value - settings_.prefilter * previousInput_;
  previousInput_ = value;
  const std::int64_t i = t & kRingMask;
  x_[i] = x;
  y_[i] = y;
  std::uint8_t flags = 0;
  if (det & alarmBit_) flags |= kInMarked;
  if (det & manualBit_) flags |= kInManual;
  inFlags_[i] = flags;
  if (settings_.speech) speech_.Step(y, t, lambda_, inFlags_.get(), kRingMask, kInSpeech);

  if (settings_.largeBlocks != RebuildSide::None) {
    if (flags & kInManual) {
      if (manualStart_ < 0) manualStart_ = t;
    } else if (manualStart_ >= 0) {
      if (t - manualStart_ > kLargeBlock && blockCount_ < kBlockQueue) {
        LargeBlock& block = blocks_[(blockHead_ + blockCount_) % kBlockQueue];
        block = LargeBlock{manualStart_, t, 0, false};
        ++blockCount_;
      }
      manualStart_ = -1;
    }
  }
  ++reader_;
}

int DeClickChannel::ProcessBlock(const float* x, std::ptrdiff_t stride, const std::uint8_t* det,
                                 std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    Read(x[i * stride], det ? det[i] : 0);
    const int code = Detect();
    if (code != kHandOver) return code;
  }
  return kHandOver;
}

DeClickChannel::SlotRuns DeClickChannel::Slots(std::int64_t from, std::int64_t to) {
  const int a = static_cast<int>(from & kStateMask);
  const int b = static_cast<int>(to & kStateMask);
  if (from > to) return SlotRuns{{0, 0}, {0, 0}, 0};
  if (a <= b) return SlotRuns{{a, 0}, {b + 1, 0}, 1};
  return SlotRuns{{a, 0}, {kStateRing, b + 1}, 2};
}

void DeClickChannel::TimeUpdate(std::int64_t t, float& prediction, float& variance) {
  const float* theta = rls_.Coefficients();
  float predicted = 0;
  for (int i = 0; i < kOrder; ++i)
    predicted += theta[i] * xh_[(t - 1 - i) & kStateMask];
  // Cross terms of the new value with the state: P theta over the newest kOrder entries.
  const float* r0 = p_.get() + ((t - 1) & kStateMask) * kStateRing;
  const float* r1 = p_.get() + ((t - 2) & kStateMask) * kStateRing;
  const float* r2 = p_.get() + ((t - 3) & kStateMask) * kStateRing;
  const float* r3 = p_.get() + ((t - 4) & kStateMask) * kStateRing;
  const float t0 = theta[0], t1 = theta[1], t2 = theta[2], t3 = theta[3];
  float* column = column_.get();
  const SlotRuns runs = Slots(lo_, t - 1);
  for (int r = 0; r < runs.count; ++r) {
    for (int j = runs.begin[r]; j < runs.end[r]; ++j)
      column[j] = t0 * r0[j] + t1 * r1[j] + t2 * r2[j] + t3 * r3[j];
  }
  float own = 1.0f;
  for (int i = 0; i < kOrder; ++i)
    own += theta[i] * column[(t - 1 - i) & kStateMask];
  // theta^T P theta cannot be negative; rounding must not make the new value surer than the driving
  // noise allows.
  own = std::max(own, 1.0f);
  const std::int64_t st = t & kStateMask;
  float* row = p_.get() + st * kStateRing;
  for (int r = 0; r < runs.count; ++r) {
    for (int j = runs.begin[r]; j < runs.end[r]; ++j) {
      row[j] = column[j];
      p_[j * kStateRing + st] = column[j];
    }
  }
  row[st] = own;
  xh_[st] = predicted;
  prediction = predicted;
  variance = own;
}

void DeClickChannel::MeasurementUpdate(std::int64_t t, float error, float h) {
  const float* row = p_.get() + (t & kStateMask) * kStateRing;
  float* g = gain_.get();
  const SlotRuns runs = Slots(lo_, t);
  for (int r = 0; r < runs.count; ++r) {
    for (int j = runs.begin[r]; j < runs.end[r]; ++j)
      g[j] = row[j];
  }
  const float inverse = 1.0f / h;
  const float scaled = error * inverse;
  for (int ri = 0; ri < runs.count; ++ri) {
    for (int i = runs.begin[ri]; i < runs.end[ri]; ++i)
      xh_[i] += g[i] * scaled;
  }
  // P <- P - g g^T / h, computed on one triangle and mirrored so that rounding cannot make it
  // unsymmetric; a variance that rounding pushed below zero is put back to zero, and a covariance
  // that would make a correlation above one is trimmed, so P stays positive semi-definite enough
  // for every later h to be at least the driving noise.
  for (int ri = 0; ri < runs.count; ++ri) {
    for (int i = runs.begin[ri]; i < runs.end[ri]; ++i) {
      const float gi = g[i] * inverse;
      float* pi = p_.get() + i * kStateRing;
      pi[i] = std::max(0.0f, pi[i] - gi * g[i]);
    }
  }
  for (int ri = 0; ri < runs.count; ++ri) {
    for (int i = runs.begin[ri]; i < runs.end[ri]; ++i) {
      const float gi = g[i] * inverse;
      float* pi = p_.get() + i * kStateRing;
      for (int rj = 0; rj < runs.count; ++rj) {
        for (int j = runs.begin[rj]; j < runs.end[rj]; ++j) {
          if (j == i) continue;
          pi[j] -= gi * g[j];
        }
      }
    }
  }
  for (int ri = 0; ri < runs.count; ++ri) {
    for (int i = runs.begin[ri]; i < runs.end[ri]; ++i) {
      float* pi = p_.get() + i * kStateRing;
      for (int rj = 0; rj < runs.count; ++rj) {
        for (int j = runs.begin[rj]; j < runs.end[rj]; ++j) {
          if (j <= i) continue;
          float& a = pi[j];
          float& b = p_[j * kStateRing + i];
          float v = 0.5f * (a + b);
          const float bound = std::sqrt(pi[i] * p_[j * kStateRing + j]);
          v = std::clamp(v, -bound, bound);
          a = b = v;
        }
      }
    }
  }
}

void DeClickChannel::UpdateNoise(float error, float h) {
  const float normalised = error * error / h;
  noise_ = std::max(kNoiseFloor, kNoiseForgetting * noise_ + (1.0f - kNoiseForgetting) * normalised);
  slowNoise_ = kSlowNoiseForgetting * slowNoise_ + (1.0f - kSlowNoiseForgetting) * normalised;
}

void DeClickChannel::UpdateModel(std::int64_t t) {
  float phi[kOrder];
  for (int i = 0; i < kOrder; ++i)
    phi[i] = xh_[(t - 1 - i) & kStateMask];
  float* theta = rls_.Coefficients();
  float energy = 0;
  for (int i = 0; i < kOrder; ++i)
    energy += phi[i] * phi[i];
  if (energy < kSilentRegressor) return;
  float saved[kOrder] = {};
  std::copy(theta, theta + kOrder, saved);
  lambda_ = rls_.D(0) >= kForgetBelow ? 1.0f : kModelForgetting;
  rls_.Update(phi, xh_[t & kStateMask], lambda_);
  const float previousMean = mean_;
  mean_ = lambda_ * mean_ + (1.0f - lambda_) * (observed_[t & kRingMask] + means_[t & kRingMask]);
  // The state holds the signal less the current mean. Left relative to the old one, every model
  // update would shift the next prediction by the mean's step and raise false alarms right after it.
  const float step = mean_ - previousMean;
  const SlotRuns runs = Slots(lo_, t);
  for (int r = 0; r < runs.count; ++r) {
    for (int j = runs.begin[r]; j < runs.end[r]; ++j)
      xh_[j] -= step;
  }
  // An unstable model makes the state's covariance grow without bound within a few samples, so an
  // update that leads there is rejected from the first sample on; when even the model before it was
  // unstable (learnt from a few clicks in silence), the coefficients start again.
  if (!ArIsStable(theta, kOrder)) {
    if (ArIsStable(saved, kOrder)) {
      std::copy(saved, saved + kOrder, theta);
    } else {
      // Even the model before was unstable (a model learnt from a few clicks in silence, or the
      // lattice's on a constant): its poles are drawn inside the unit circle until it is stable.
      for (int round = 0; round < 64 && !ArIsStable(theta, kOrder); ++round) {
        float shrink = 1.0f;
        for (int i = 0; i < kOrder; ++i) {
          shrink *= kPoleShrink;
          theta[i] *= shrink;
        }
      }
    }
  }
}

void DeClickChannel::SaveAlarmState() {
  for (int i = 0; i <= kOrder; ++i) {
    const std::int64_t a = lo_ + i;
    savedX_[i] = xh_[a & kStateMask];
    for (int j = 0; j <= kOrder; ++j)
      savedP_[i * (kOrder + 1) + j] = P(a, lo_ + j);
  }
  savedNoise_ = noise_;
  savedSlowNoise_ = slowNoise_;
}

void DeClickChannel::RestoreAlarmState() {
  for (int i = 0; i <= kOrder; ++i) {
    const std::int64_t a = lo_ + i;
    xh_[a & kStateMask] = savedX_[i];
    for (int j = 0; j <= kOrder; ++j)
      P(a, lo_ + j) = savedP_[i * (kOrder + 1) + j];
  }
  noise_ = savedNoise_;
  slowNoise_ = savedSlowNoise_;
}

int DeClickChannel::Detect() {
  const std::int64_t t = detector_;
  const std::int64_t i = t & kRingMask;
  float s = y_[i];
  const std::uint8_t in = inFlags_[i];
  bool forced = false;
  if (blockCount_ > 0) {
    if (LargeBlock* block = CoveringBlock(t)) {
      if (!block->prepared) PrepareRebuild(*block);
      if (t < block->end - kForcedTail) {
        s = Synthesise(*block, t);
      } else {
        forced = true;
      }
    }
  }
  const float observed = s - mean_;
  observed_[i] = observed;
  means_[i] = mean_;
  std::uint8_t flags = (in & kInSpeech) ? kSpeech : 0;

  float prediction = 0;
  float variance = 0;
  TimeUpdate(t, prediction, variance);
  const float error = observed - prediction;
  const float h = variance + settings_.smoothing;
  // A negative (or NaN) error variance means the covariance has lost its meaning; nothing sound can
  // be estimated from here on.
  if (!(h > 0.0f) || !std::isfinite(error)) return kNumericalError;

  // Digital silence teaches the model nothing; when the signal comes back after a long stretch of
  // it, the coefficients' covariance starts afresh so that they follow the new material at once.
  if (s == previousDetected_) {
    ++silent_;
  } else {
    if (silent_ >= kSilenceReset) rls_.ResetCovariance(kInitialCovariance);
    silent_ = 0;
  }
  previousDetected_ = s;

  bool detected = false;
  bool suspect = false;
  if (!settings_.detectionOff && t - first_ > kWarmUp) {
    const float v = h * noise_;
    if (!(v >= 0.0f)) return kNumericalError;
    const float bound = (settings_.speech && (flags & kSpeech)) ? speechSquared_ : muSquared_;
    detected = error * error > bound * v;
    // A click's first sample is often smaller than its body and passes the test; left as a clean
    // neighbour it would carry the disturbance into the estimates.
    suspect = error * error > kEdgeSquared * v;
  }
  bool outlier = detected || (settings_.markedAlarms && (in & kInMarked));
  if (alarm_.open && t - alarm_.start >= settings_.maxAlarmLength && outlier) {
    outlier = false;
    alarm_.cut = true;
  }

  if (outlier || forced) {
    if (!alarm_.open) {
      std::int64_t begin = t;
      if (previousSuspect_ && t - kClean >= lo_) {
        // The sample before also stood out: it becomes part of the alarm, predicted again from the
        // kOrder before it, and this sample's prediction follows from that.
        float unused = 0;
        TimeUpdate(t - 1, unused, unused);
        TimeUpdate(t, prediction, variance);
        flags_[(t - 1) & kRingMask] |= kFlagged;
        begin = t - 1;
      }
      alarm_ = Alarm{true, begin, t, 0, false};
      SaveAlarmState();
    }
    alarm_.lastFlagged = t;
    alarm_.clean = 0;
    flags |= kFlagged;
  } else {
    MeasurementUpdate(t, error, h);
    UpdateNoise(error, h);
    if (alarm_.open) ++alarm_.clean;
  }
  previousSuspect_ = suspect && !outlier && !forced;
  flags_[i] = flags;

  if (keepHistory_) {
    const float* theta = rls_.Coefficients();
    for (int k = 0; k < kOrder; ++k)
      coefficients_[i * kOrder + k] = theta[k];
  }

  if (alarm_.open) {
    afterAlarm_ = kUpdatesAfterAlarm;
    const std::int64_t size = t - lo_ + 1;
    if (alarm_.clean >= kClean || size >= kMaxState) CloseAlarm(t, t - kClean - alarm_.start + 1);
  } else {
    Finalise(lo_);
    ++lo_;
  }

  if (!alarm_.open) {
    const bool warmUp = t - first_ <= kWarmUp;
    if (warmUp || everyFifth_ == 0 || afterAlarm_ > 0) UpdateModel(t);
  }
  everyFifth_ = everyFifth_ == 0 ? kUpdateEvery - 1 : everyFifth_ - 1;
  if (afterAlarm_ > 0) --afterAlarm_;

  ++detector_;
  Emit(lo_);
  return kHandOver;
}

void DeClickChannel::CloseAlarm(std::int64_t last, std::int64_t length) {
  const std::int64_t start = alarm_.start;
  length = std::clamp<std::int64_t>(length, 1, last - start + 1);
  bool rerun = alarm_.cut;
  for (std::int64_t t = start; t < start + length; ++t) {
    if (!(flags_[t & kRingMask] & kFlagged)) rerun = true;
  }
  // After a cut the samples that close the alarm may be the rest of the disturbance: joined to them,
  // the estimates drift towards it as a slow curve far outside the signal. When they leave the
  // range of the samples before the alarm, they are the model's forecast from the left instead,
  // which at worst fades towards the mean.
  float forecast[kStateRing];
  if (rerun) {
    // Samples inside the alarm that passed the test one by one still belong to the disturbance:
    // run the alarm again from the state it opened on, all of its samples missing.
    RestoreAlarmState();
    for (std::int64_t t = start; t <= last; ++t) {
      float prediction = 0;
      float variance = 0;
      TimeUpdate(t, prediction, variance);
      if (t < start + length) forecast[t - start] = prediction;
      if (t >= start + length) {
        const float error = observed_[t & kRingMask] - prediction;
        const float h = variance + settings_.smoothing;
        MeasurementUpdate(t, error, h);
        UpdateNoise(error, h);
      }
    }
  }
  float low = 0;
  float high = 0;
  if (alarm_.cut && LocalRange(start, length, last, low, high)) {
    bool drifted = false;
    for (std::int64_t t = start; t < start + length; ++t) {
      const float v = xh_[t & kStateMask];
      drifted = drifted || v < low || v > high;
    }
    if (drifted) {
      for (std::int64_t t = start; t < start + length; ++t)
        xh_[t & kStateMask] = forecast[t - start];
    }
  }
  if ((!alarm_.cut && KeepsItsSamples(start, length, last)) || SmoothDeparture(start, length, last)) {
    // Not an intervention: the samples go out as they came in, and the detection file shows no alarm.
    for (std::int64_t t = start; t < start + length; ++t)
      xh_[t & kStateMask] = observed_[t & kRingMask] + means_[t & kRingMask] - mean_;
  } else {
    KeepInLocalRange(start, length, last);
    for (std::int64_t t = start; t < start + length; ++t)
      flags_[t & kRingMask] |= kAlarm;
    ++interventions_;
    ++histogram_[static_cast<std::size_t>(std::min<std::int64_t>(length, kStateRing - 1))];
  }
  alarm_.open = false;
  // Everything but the newest kOrder + 1 values is final now.
  while (lo_ < last - kOrder) {
    Finalise(lo_);
    ++lo_;
  }
}

bool DeClickChannel::LocalRange(std::int64_t start, std::int64_t length, std::int64_t last, float& low,
                                float& high) const {
  const std::int64_t reach = std::max(kRangeReach, 2 * length);
  low = std::numeric_limits<float>::max();
  high = std::numeric_limits<float>::lowest();
  const auto take = [&](float v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  for (std::int64_t t = std::max(first_, start - reach); t < start; ++t)
    take(RestoredValue(t) - mean_);
  // The samples after the gap count only when they passed the test: after an alarm cut at the
  // maximum length they are the rest of the disturbance.
  if (!alarm_.cut) {
    for (std::int64_t t = start + length; t <= last; ++t)
      take(observed_[t & kRingMask] + means_[t & kRingMask] - mean_);
  }
  return low <= high;
}

bool DeClickChannel::KeepsItsSamples(std::int64_t start, std::int64_t length, std::int64_t last) const {
  // An alarm whose own samples stay within the range of their neighbours, while the estimates would
  // leave it, is no disturbance one could hear but a passage the model cannot follow (the attack of a
  // plucked string, a plosive): its estimates would put a thump where there was none, so its samples
  // are kept. Small clicks inside the range stay then too, which is by far the lesser harm.
  float low = 0;
  float high = 0;
  if (!LocalRange(start, length, last, low, high)) return false;
  const float margin = 0.5f * (high - low);
  low -= margin;
  high += margin;
  bool estimatesLeave = false;
  for (std::int64_t t = start; t < start + length; ++t) {
    const float estimate = xh_[t & kStateMask];
    estimatesLeave = estimatesLeave || estimate < low || estimate > high;
    const float original = observed_[t & kRingMask] + means_[t & kRingMask] - mean_;
    if (original < low || original > high) return false;
  }
  return estimatesLeave;
}

bool DeClickChannel::SmoothDeparture(std::int64_t start, std::int64_t length, std::int64_t last) const {
  // Crackle is sharp: what an alarm over a click takes away changes from sample to sample. When what
  // it would take away is a slow curve instead, the signal after the alarm is louder than before it
  // and the samples under the alarm reach no further than the signal after it, the alarm lies on an
  // onset the model cannot follow (a voiced sound after a pause, a plucked note): the estimates, not
  // the samples, would be the disturbance. Only the detector's own alarms are judged; marked ones
  // are the user's decision.
  if (settings_.markedAlarms || settings_.largeBlocks != RebuildSide::None) return false;
  float departure = 0;
  float change = 0;
  float previous = 0;  // the clean neighbours depart by nothing
  float peak = 0;
  for (std::int64_t t = start; t < start + length; ++t) {
    const float original = observed_[t & kRingMask] + means_[t & kRingMask] - mean_;
    const float d = original - xh_[t & kStateMask];
    departure += d * d;
    change += (d - previous) * (d - previous);
    previous = d;
    peak = std::max(peak, std::abs(original));
  }
  change += previous * previous;
  if (!(change < kSmoothDeparture * departure)) return false;
  float before = 0;
  std::int64_t counted = 0;
  for (std::int64_t t = std::max(first_, start - kAround); t < start; ++t, ++counted) {
    const float v = RestoredValue(t) - mean_;
    before += v * v;
  }
  if (counted > 0) before /= static_cast<float>(counted);
  // After the alarm: the samples that closed it, then the input the detector has not reached yet.
  float after = 0;
  float peakAfter = 0;
  counted = 0;
  const std::int64_t until = std::min(reader_, start + length + kAround);
  for (std::int64_t t = start + length; t < until; ++t, ++counted) {
    const float v =
        t <= last ? observed_[t & kRingMask] + means_[t & kRingMask] - mean_ : y_[t & kRingMask] - mean_;
    after += v * v;
    peakAfter = std::max(peakAfter, std::abs(v));
  }
  if (counted == 0) return false;
  after /= static_cast<float>(counted);
  return after > kOnsetRise * kOnsetRise * before && peak <= peakAfter;
}

void DeClickChannel::KeepInLocalRange(std::int64_t start, std::int64_t length, std::int64_t last) {
  // A model that fits the neighbourhood badly can carry its interpolation far past anything the
  // signal does around the gap (a slow curve that comes back as a thump); no estimate may leave the
  // range of the samples either side. Values are relative to the current mean.
  float low = 0;
  float high = 0;
  if (!LocalRange(start, length, last, low, high)) return;
  // A peak or trough can fall inside the gap: the range is widened by half its span.
  const float margin = 0.5f * (high - low);
  low -= margin;
  high += margin;
  for (std::int64_t t = start; t < start + length; ++t) {
    float& v = xh_[t & kStateMask];
    v = std::clamp(v, low, high);
  }
}

void DeClickChannel::Finalise(std::int64_t t) {
  // A final estimate keeps the mean it is relative to.
  est_[t & kRingMask] = xh_[t & kStateMask];
  means_[t & kRingMask] = mean_;
}

float DeClickChannel::Restored(std::int64_t t) const {
  return t < lo_ ? est_[t & kRingMask] : xh_[t & kStateMask];
}

float DeClickChannel::RestoredValue(std::int64_t t) const {
  return t < lo_ ? est_[t & kRingMask] + means_[t & kRingMask] : xh_[t & kStateMask] + mean_;
}

void DeClickChannel::Emit(std::int64_t until) {
  // The postfilter reaches four samples ahead, so a sample leaves once those are final too.
  while (emitNext_ + Postfilter::kReach < until)
    EmitOne(emitNext_++);
}

float DeClickChannel::Quantised(float value) const {
  return settings_.wholeSamples ? static_cast<float>(ToSample(value)) : value;
}

void DeClickChannel::EmitOne(std::int64_t t) {
  const std::int64_t i = t & kRingMask;
  const std::int64_t o = t & kOutputMask;
  const bool underAlarm = (flags_[i] & kAlarm) != 0;
  float window[Postfilter::kTaps];
  for (int k = 0; k < Postfilter::kTaps; ++k)
    window[k] = est_[(t - Postfilter::kReach + k) & kRingMask];
  const float filtered = postfilter_.Filter(window, underAlarm, slowNoise_);
  const float c = settings_.prefilter;
  // The de-emphasis runs on what is written, so a whole-sample output feeds back its rounding.
  const float output = Quantised(filtered + means_[i] + c * previousOutput_);
  out_[o] = output;
  previousOutput_ = output;
  const float raw = Quantised(est_[i] + means_[i] + c * previousRaw_);
  raw_[o] = raw;
  previousRaw_ = raw;
  marks_[o] =
      static_cast<std::uint8_t>((underAlarm ? kMarkAlarm : 0) | ((flags_[i] & kSpeech) ? kMarkSpeech : 0));
}

void DeClickChannel::Finish(bool copyTail) {
  const std::int64_t last = detector_ - 1;
  if (alarm_.open) CloseAlarm(last, alarm_.lastFlagged - alarm_.start + 1);
  while (lo_ < detector_) {
    Finalise(lo_);
    ++lo_;
  }
  // The postfilter's look-ahead past the last detected sample comes from the delay line.
  for (int k = 0; k < Postfilter::kReach; ++k) {
    const std::int64_t t = detector_ + k;
    est_[t & kRingMask] = t < reader_ ? y_[t & kRingMask] - mean_ : 0.0f;
    if (t < reader_) {
      means_[t & kRingMask] = mean_;
      flags_[t & kRingMask] = 0;
    }
  }
  Emit(detector_ + Postfilter::kReach);
  if (!copyTail) return;
  for (std::int64_t t = detector_; t < reader_; ++t) {
    const std::int64_t o = t & kOutputMask;
    out_[o] = raw_[o] = x_[t & kRingMask];
    marks_[o] = 0;
  }
  emitNext_ = reader_;
}

DeClickChannel::LargeBlock* DeClickChannel::CoveringBlock(std::int64_t t) {
  while (blockCount_ > 0 && blocks_[blockHead_].end + kBlockKept <= t) {
    blockHead_ = (blockHead_ + 1) % kBlockQueue;
    --blockCount_;
  }
  for (int k = 0; k < blockCount_; ++k) {
    LargeBlock& block = blocks_[(blockHead_ + k) % kBlockQueue];
    if (block.start > t) break;
    if (t < block.end) return &block;
  }
  return nullptr;
}

void DeClickChannel::PrepareRebuild(LargeBlock& block) {
  block.prepared = true;
  const std::int64_t length = block.end - block.start;
  float* samples = scratch_.get();
  float* sums = samples + (kRebuildWindow + kRebuildMaxLag + 1);
  int lag = 0;
  if (settings_.largeBlocks == RebuildSide::Left) {
    // The restored signal before the block, as far back as this run has it.
    const std::int64_t available = block.start - first_;
    const int maxLag = static_cast<int>(std::min<std::int64_t>(kRebuildMaxLag, available - kRebuildWindow));
    if (maxLag >= 2) {
      const std::int64_t from = block.start - kRebuildWindow - maxLag;
      for (std::int64_t k = 0; k < kRebuildWindow + maxLag; ++k)
        samples[k] = Restored(from + k);
      LagSums(samples, maxLag, kRebuildWindow, -1, maxLag, sums);
      lag = ChooseLag(sums, maxLag);
    }
    block.offset = -RebuildOffset(lag, length);
  } else {
    // The input after the block, as far as the reader has it.
    const std::int64_t available = reader_ - block.end;
    const int maxLag = static_cast<int>(std::min<std::int64_t>(kRebuildMaxLag, available - kRebuildWindow));
    if (maxLag >= 2) {
      for (std::int64_t k = 0; k < kRebuildWindow + maxLag; ++k)
        samples[k] = y_[(block.end + k) & kRingMask];
      LagSums(samples, 0, kRebuildWindow, +1, maxLag, sums);
      lag = ChooseLag(sums, maxLag);
    }
    block.offset = RebuildOffset(lag, length + kOrder);
  }
}

float DeClickChannel::Synthesise(const LargeBlock& block, std::int64_t t) const {
  // The model's recursion driven by the residuals of the source stretch, written in sample values
  // rather than mean-removed ones so that a mean that moved between the two stretches cannot show
  // through: s(t) = v(t + offset) + sum theta_k (s(t - k) - v(t + offset - k)), where v is the
  // restored signal on the left and the input on the right.
  const float* theta = rls_.Coefficients();
  const std::int64_t source = t + block.offset;
  float value = 0;
  float past[kOrder];
  if (block.offset < 0) {
    if (source - kOrder < first_) {
      // The run does not reach back that far: the model's prediction alone.
      value = mean_;
      for (int k = 0; k < kOrder; ++k)
        past[k] = mean_;
    } else {
      theta = coefficients_.get() + (source & kRingMask) * kOrder;
      value = RestoredValue(source);
      for (int k = 0; k < kOrder; ++k)
        past[k] = RestoredValue(source - 1 - k);
    }
  } else {
    value = y_[source & kRingMask];
    for (int k = 0; k < kOrder; ++k)
      past[k] = y_[(source - 1 - k) & kRingMask];
  }
  for (int k = 0; k < kOrder; ++k)
    value += theta[k] * (RestoredValue(t - 1 - k) - past[k]);
  return value;
}

}  // namespace velt
