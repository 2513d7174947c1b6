// A sound device in memory with a manual clock, for tests of the playing and recording loops.
//
// Its clock counts frames heard (playback) or captured (capture). It moves only when a test calls
// Advance, or when the loop would wait on a real device: a Write that does not fit in the device's
// buffer moves the clock by exactly as much as a real device would have made it wait, Drain moves it
// over what is queued, and a Read moves it over the frames read. So a loop runs at full speed while
// the times its keys and cursors refer to stay those of a real device. Everything written is kept in
// Played() in order; a capture device delivers Input() and then silence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_device.h"

namespace velt {

class FakeDevice final : public SoundDevice {
 public:
  explicit FakeDevice(StreamDirection direction = StreamDirection::Playback) : direction_(direction) {}

  bool Open(const AudioFormat& format, const DeviceBuffering& buffering) override;
  std::int64_t Write(const void* frames, std::int64_t count) override;
  std::int64_t Read(void* frames, std::int64_t count) override;
  int TakeOverruns() override;
  std::int64_t Delay() override { return queued_; }
  bool Pause() override;
  bool Resume() override;
  bool Drop() override;
  bool Drain() override;
  bool Close() override;
  void Wait(std::int64_t frames) override { Advance(frames); }
  std::string ErrorText() const override { return error_; }

  // Moves the clock; a paused device hears nothing meanwhile.
  void Advance(std::int64_t frames);
  std::int64_t Clock() const { return clock_; }

  // Makes the next Open fail with this text.
  void FailOpen(std::string text) { failOpen_ = std::move(text); }
  // Capture: the bytes delivered before silence, and an overrun reported at the read that crosses
  // this clock.
  void SetInput(std::vector<std::uint8_t> bytes) { input_ = std::move(bytes); }
  void OverrunAt(std::int64_t clock) { overrunAt_ = clock; }
  // Called after every Write and Read with the device; tests press keys from here.
  void OnTransfer(std::function<void(FakeDevice&)> hook) { hook_ = std::move(hook); }

  const std::vector<std::uint8_t>& Played() const { return played_; }
  bool IsOpen() const { return open_; }
  bool Paused() const { return paused_; }
  const AudioFormat& Format() const { return format_; }
  const DeviceBuffering& Buffering() const { return buffering_; }
  int Drops() const { return drops_; }

 private:
  StreamDirection direction_;
  AudioFormat format_;
  DeviceBuffering buffering_;
  bool open_ = false;
  bool paused_ = false;
  std::int64_t queued_ = 0;
  std::int64_t clock_ = 0;
  std::int64_t captured_ = 0;  // frames of input delivered
  std::int64_t overrunAt_ = -1;
  int overruns_ = 0;
  int drops_ = 0;
  std::vector<std::uint8_t> played_;
  std::vector<std::uint8_t> input_;
  std::string failOpen_;
  std::string error_;
  std::function<void(FakeDevice&)> hook_;
};

// Hands a play to a FakeDevice the test keeps, for a player that owns (and closes) its device: what
// was played can be looked at afterwards.
class ForwardingDevice final : public SoundDevice {
 public:
  explicit ForwardingDevice(FakeDevice& device) : d_(device) {}
  bool Open(const AudioFormat& f, const DeviceBuffering& b) override { return d_.Open(f, b); }
  std::int64_t Write(const void* frames, std::int64_t count) override { return d_.Write(frames, count); }
  std::int64_t Read(void* frames, std::int64_t count) override { return d_.Read(frames, count); }
  int TakeOverruns() override { return d_.TakeOverruns(); }
  std::int64_t Delay() override { return d_.Delay(); }
  bool Pause() override { return d_.Pause(); }
  bool Resume() override { return d_.Resume(); }
  bool Drop() override { return d_.Drop(); }
  bool Drain() override { return d_.Drain(); }
  bool Close() override { return d_.Close(); }
  void Wait(std::int64_t frames) override { d_.Wait(frames); }
  std::string ErrorText() const override { return d_.ErrorText(); }

 private:
  FakeDevice& d_;
};

}  // namespace velt
