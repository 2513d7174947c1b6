/*
 * Feeds a DeClickChannel from memory the way the engine does. It calls Start with the whole sample
 * array, then ProcessBlock in pieces from the look-ahead on, and after every piece collects each
 * emitted sample with its raw value and its alarm and speech marks; Finish comes last. The output
 * vectors start as copies of x, so any sample the channel never emitted keeps its input value.
 */
#include "restore/tests/channel_runner.h"

#include <algorithm>
#include <memory>

namespace velt::testing {

ChannelRun RunChannel(const std::vector<std::int16_t>& x, const ChannelSettings& settings,
                      const std::vector<std::uint8_t>& det, std::int64_t piece) {
  ChannelRun run;
  const auto n = static_cast<std::int64_t>(x.size());
  run.output = x;
  run.raw = x;
  run.alarms.assign(x.size(), 0);
  run.speech.assign(x.size(), 0);
  const std::vector<float> samples(x.begin(), x.end());
  auto channel = std::make_unique<DeClickChannel>();
  channel->Configure(settings);
  // An empty detection vector means no marks; otherwise marks are indexed by sample, and each
  // block is handed the slice starting at its first sample.
  const std::uint8_t* marks = det.empty() ? nullptr : det.data();
  channel->Start(0, samples.data(), 1, marks);
  std::int64_t collected = 0;
  auto collect = [&] {
    for (; collected < channel->OutputEnd(); ++collected) {
      // Whole samples: the default settings round them.
      run.output[collected] = static_cast<std::int16_t>(channel->Output(collected));
      run.raw[collected] = static_cast<std::int16_t>(channel->RawOutput(collected));
      run.alarms[collected] = (channel->Marks(collected) & DeClickChannel::kMarkAlarm) ? 1 : 0;
      run.speech[collected] = (channel->Marks(collected) & DeClickChannel::kMarkSpeech) ? 1 : 0;
    }
  };
  // The engine hands over at most a file block at a time, so that the output ring never wraps
  // before it is read.
  piece = std::min<std::int64_t>(piece, 2048);
  // Feeding starts at kLookAhead. When x is no longer than that, no block runs and only Finish
  // emits output.
  std::int64_t at = DeClickChannel::kLookAhead;
  while (at < n) {
    const std::int64_t count = std::min(piece, n - at);
    run.code = channel->ProcessBlock(samples.data() + at, 1, marks ? marks + at : nullptr, count);
    at += count;
    collect();
    // Any code other than kHandOver stops the feeding. Finish is then passed false, and collect
    // takes whatever was emitted.
    if (run.code != DeClickChannel::kHandOver) break;
  }
  channel->Finish(run.code == DeClickChannel::kHandOver);
  collect();
  run.interventions = channel->Interventions();
  run.histogram = channel->Histogram();
  return run;
}

ChannelSettings DefaultSettings() {
  ChannelSettings s;
  s.threshold = 6.0f;
  s.smoothing = 0.0f;
  s.postfiltering = 0.0f;
  s.speech = false;
  return s;
}

// Same values as DefaultSettings, whose smoothing and postfiltering are already 0.
ChannelSettings PlainSettings() {
  ChannelSettings s = DefaultSettings();
  s.smoothing = 0;
  s.postfiltering = 0;
  return s;
}

}  // namespace velt::testing
