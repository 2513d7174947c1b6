// The seam between the playing and recording loops and a sound device: a PCM stream opened with a
// format, written to (playback) or read from (capture) in interleaved frames as they are stored in a
// soundfile (8-bit unsigned, 16-bit signed little-endian).
//
// Units are frames throughout. Write and Read block until the device has taken or given all the
// frames (a real device at the pace of its clock). Delay is the number of frames handed over that
// have not been heard yet (playback) or captured but not read yet (capture); the loops compute the
// cursor from it. Every failing call leaves the driver's own text in ErrorText(). One thread at a
// time may call a device; the recorder reads from its capture thread only.
#pragma once

#include <cstdint>
#include <string>

namespace velt {

enum class StreamDirection { Playback, Capture };

struct AudioFormat {
  int channels = 2;
  int samplesPerSec = 44100;
  int bitsPerSample = 16;     // 8 (unsigned), 16, 24 (three bytes) or 32
  bool floatSamples = false;  // 32-bit IEEE float rather than PCM
  int BlockAlign() const { return channels * (bitsPerSample / 8); }
  bool operator==(const AudioFormat&) const = default;
};

// How the device's own buffer is laid out: `periods` buffers of `periodFrames` each, so that the
// loops keep as many buffers queued as they own.
struct DeviceBuffering {
  std::int64_t periodFrames = 2756;
  int periods = 5;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;

  // False with ErrorText() set when the device cannot be had in this format.
  virtual bool Open(const AudioFormat& format, const DeviceBuffering& buffering) = 0;
  // Frames taken, fewer only on a failure (then ErrorText() says why).
  virtual std::int64_t Write(const void* frames, std::int64_t count) = 0;
  // Frames given, fewer only on a failure. Input lost because it was not read in time (an overrun)
  // is not a failure: the device starts again and TakeOverruns() counts it.
  virtual std::int64_t Read(void* frames, std::int64_t count) = 0;
  // Overruns since the last call.
  virtual int TakeOverruns() = 0;
  virtual std::int64_t Delay() = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  // Stops at once and throws away what is queued.
  virtual bool Drop() = 0;
  // Waits until everything queued has been heard.
  virtual bool Drain() = 0;
  virtual bool Close() = 0;
  // Lets about this many frames be heard (or captured) before returning: the waits of a loop that
  // has nothing to hand over. A playback stream that has not started yet is started first.
  virtual void Wait(std::int64_t frames) = 0;
  virtual std::string ErrorText() const = 0;
};

}  // namespace velt
