// The adaptive postfilter of the click detector's output.
//
// A symmetric 9-point smoother whose weights fall off as r^|k| (k = -4..4), divided by its gain, so
// r = 0 passes the signal unchanged and a constant passes at any r. The coefficient r follows the
// output's roughness: a level l <- 0.95 l + 0.05 |f(t) - f(t-1)| / sqrt(noise variance + 500) is
// compared with the postfiltering factor, and outside alarms r steps down (rough output) or up
// (smooth output) within 0..1. Values are in the detector's sample units. No allocation; not
// thread-safe.
#pragma once

namespace velt {

class Postfilter {
 public:
  static constexpr int kReach = 4;  // samples on either side
  static constexpr int kTaps = 2 * kReach + 1;

  // factor 0 switches the filter off (Filter then returns the middle sample).
  void Configure(float factor, float stepDown, float stepUp);
  void Reset();
  bool Active() const { return factor_ > 0; }

  // window[0 .. 8] holds the estimates of t - 4 .. t + 4; returns the filtered value of t and adapts r
  // unless t lies under an alarm.
  float Filter(const float* window, bool underAlarm, float noiseVariance);

  float R() const { return r_; }
  float Roughness() const { return roughness_; }

 private:
  float factor_ = 0;
  float stepDown_ = -0.005f;
  float stepUp_ = 0.0005f;
  float r_ = 0;
  float roughness_ = 0;
  float previous_ = 0;
};

}  // namespace velt
