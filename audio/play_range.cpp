/*
 * Plays a range of a soundfile through a SoundDevice, and with a mix file lets the Switch key
 * alternate between the two sources buffer by buffer. Each buffer is read as stored, gets its
 * marker ticks, may lose one channel, and is written. HandedOver then records which file frames it
 * held, so the device's delay maps back to the file frame being heard for cursors, markers and
 * stops. Keys are polled after every buffer and every wait step. The local-range helpers compute
 * windows of the local play time around the cursor, or next to the last local window.
 */
#include "audio/play_range.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "audio/audio_texts.h"
#include "audio/buffer_sizes.h"
#include "audio/handed_over.h"
#include "core/sample_format.h"
#include "core/texts.h"

namespace velt {

namespace {

// Moves a sample toward zero by level without crossing it. For example, 300 with level 500 gives
// 0, and -300 with level 100 gives -200.
std::int16_t TowardsZero(std::int16_t sample, int level) {
  if (sample > 0) return static_cast<std::int16_t>(std::max(0, sample - level));
  return static_cast<std::int16_t>(std::min(0, sample + level));
}

// Makes the markers inside the buffer audible; data is as stored (8-bit unsigned or 16-bit).
void TickMarkers(std::uint8_t* data, std::int64_t bufferFirst, std::int64_t frames, const WaveHeader& format,
                 const std::vector<FileMarker>& markers) {
  // Only the first two channels get the tick.
  const int channels = std::min<int>(format.channels, 2);
  for (std::size_t m = 0; m < markers.size(); ++m) {
    const FileMarker& marker = markers[m];
    const std::int64_t at = marker.position - bufferFirst;
    if (at < 0 || at >= frames) continue;
    // Two markers on one frame tick once.
    bool seen = false;
    for (std::size_t k = 0; k < m && !seen; ++k)
      seen = markers[k].position == marker.position;
    if (seen) continue;
    for (int c = 0; c < channels; ++c) {
      if (format.bitsPerSample == 8) {
        std::uint8_t& byte = data[at * format.blockAlign + c];
        // The level is scaled to 8-bit units, at least 1. For example, level 2560 moves byte 200
        // (72 signed) to 62, stored as 190.
        const int value = TowardsZero(static_cast<std::int16_t>(byte - 128), std::max(1, marker.level / 256));
        byte = static_cast<std::uint8_t>(value + 128);
      } else if (format.IsWide()) {
        // The same tick in 16-bit units, through the word's own coding.
        const SampleFormat kind = FormatOf(format);
        std::uint8_t* at8 = data + at * format.blockAlign + c * BytesPerSample(kind);
        float sample = 0;
        DecodeSamples(kind, at8, 1, &sample);
        const float level = static_cast<float>(marker.level);
        sample = sample > 0 ? std::max(0.0F, sample - level) : std::min(0.0F, sample + level);
        EncodeSamples(kind, &sample, 1, at8);
      } else {
        std::int16_t sample;
        std::memcpy(&sample, data + at * format.blockAlign + c * 2, 2);
        sample = TowardsZero(sample, marker.level);
        std::memcpy(data + at * format.blockAlign + c * 2, &sample, 2);
      }
    }
  }
}

// Keeps one channel of stereo frames, compacting the buffer in place.
void KeepChannel(std::uint8_t* data, std::int64_t frames, int bytesPerSample, int channel) {
  // Frame i takes sample 2i + channel; the write position never passes the read position, and
  // memmove covers the one overlapping copy.
  for (std::int64_t i = 0; i < frames; ++i) {
    std::memmove(data + i * bytesPerSample, data + (i * 2 + channel) * bytesPerSample,
                 static_cast<std::size_t>(bytesPerSample));
  }
}

class Convert8Off {
 public:
  // Turns the file's Convert8 off for this scope and restores the earlier value afterwards; a null
  // file is left alone.
  explicit Convert8Off(WaveFile* file) : file_(file), was_(file && file->Convert8()) {
    if (file_) file_->SetConvert8(false);
  }
  ~Convert8Off() {
    if (file_) file_->SetConvert8(was_);
  }
  Convert8Off(const Convert8Off&) = delete;
  Convert8Off& operator=(const Convert8Off&) = delete;

 private:
  WaveFile* file_;
  bool was_;
};

// L = local play time x rate, truncated. A setting past any file's length (or not a number) must not
// overflow the frame count: it means the whole file, and no time at all.
std::int64_t LocalSpan(float localPlayTime, int samplesPerSec) {
  const double frames = static_cast<double>(localPlayTime) * samplesPerSec;
  // Negative, zero and NaN products all fail this test and give 0; the cap keeps the cast within
  // int64.
  if (!(frames > 0.0)) return 0;
  return static_cast<std::int64_t>(std::min(frames, 9e15));
}

}  // namespace

std::string DeviceErrorText(const std::string& deviceName, const std::string& driverText) {
  return deviceName + ": " + driverText;
}

PlayOutcome PlayRange(SoundDevice& device, WaveFile& file, const PlayRequest& request,
                      const Settings& settings, UserInterface& ui, PlayControl* control,
                      PlayObserver* observer) {
  PlayOutcome outcome;
  outcome.cursor = request.cursor;
  // The mix file is heard first only when asked for and present; otherwise index 0 plays the file.
  outcome.heard = request.heardFirst == 1 && request.mixWith ? 1 : 0;
  std::int64_t length = file.GetLength();
  // With a mix, only frames both files have are played.
  if (request.mixWith) length = std::min(length, request.mixWith->GetLength());
  const std::int64_t first = std::max<std::int64_t>(0, request.first);
  const std::int64_t last = std::min(request.last, length - 1);
  // An empty file or a range of one frame or less returns at once, without opening the device.
  if (length <= 0 || first >= last) return outcome;

  const WaveHeader& header = file.Header();
  const Convert8Off plainBytes(&file);
  const Convert8Off plainBytesOfMix(request.mixWith);
  // Without a mix, both slots hold the file, so any heard index reads a valid source.
  std::array<WaveFile*, 2> sources{&file, request.mixWith ? request.mixWith : &file};

  AudioFormat format{header.channels, header.samplesPerSec, header.bitsPerSample,
                     header.formatTag == WaveHeader::kFormatFloat};
  // Only stereo can drop a channel. The device opens mono while buffers keep the file's stereo
  // frame size.
  const bool oneChannel = header.channels == 2 && request.channels != ChannelSwitch::Both;
  // LeftOff keeps channel 1; RightOff keeps channel 0.
  const int keptChannel = request.channels == ChannelSwitch::LeftOff ? 1 : 0;
  if (oneChannel) format.channels = 1;
  const int bytesPerSample = header.bitsPerSample / 8;

  const AudioFormat fileFormat{header.channels, header.samplesPerSec, header.bitsPerSample,
                               header.formatTag == WaveHeader::kFormatFloat};
  const int perSecond = request.ownFile ? settings.buffersPerSecondPlay : kBuffersPerSecondWithoutWindow;
  // Frames per buffer come from the file's own format. For example, 11024 bytes of 4-byte frames
  // give 2756 frames.
  const std::int64_t bufferFrames = PlayBufferBytes(fileFormat, perSecond) / header.blockAlign;
  std::vector<std::vector<std::uint8_t>> ring;
  try {
    ring.assign(kPlayBuffers,
                std::vector<std::uint8_t>(static_cast<std::size_t>(bufferFrames * header.blockAlign)));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    outcome.end = PlayEnd::Failed;
    return outcome;
  }

  // The device is asked for kPlayBuffers periods of one buffer each.
  if (!device.Open(format, DeviceBuffering{bufferFrames, kPlayBuffers})) {
    ui.Error(DeviceErrorText(request.deviceName, device.ErrorText()));
    outcome.end = PlayEnd::Failed;
    return outcome;
  }

  // Milliseconds become frames. For example, 400 ms at 44100 Hz is 17640 frames.
  const std::int64_t delayFrames =
      static_cast<std::int64_t>(settings.responseDelay) * header.samplesPerSec / 1000;
  HandedOver handed;
  int heard = outcome.heard;
  PlayEnd end = PlayEnd::Finished;
  std::size_t slot = 0;
  // Frames heard are all frames handed over minus those still queued in the device, mapped back to
  // a file frame.
  auto heardFrame = [&] { return handed.FileFrame(handed.Total() - device.Delay()); };
  // Acts on the keys pressed; false once the play is to stop.
  auto keys = [&]() -> bool {
    if (!control) return true;
    for (PlayKey key = control->Poll(); key != PlayKey::None; key = control->Poll()) {
      switch (key) {
        case PlayKey::Stop:
        case PlayKey::Cancel:
          end = key == PlayKey::Stop ? PlayEnd::Stopped : PlayEnd::Cancelled;
          // The heard frame is taken before Drop, which empties the device and would change Delay.
          outcome.reached = heardFrame();
          device.Drop();
          return false;
        case PlayKey::Marker: {
          // The marker goes where the user heard the sound, responseDelay earlier, but never
          // before frame 0.
          const std::int64_t at = std::max<std::int64_t>(0, heardFrame() - delayFrames);
          outcome.markers.push_back(at);
          if (observer) observer->MarkerPlaced(at);
          break;
        }
        case PlayKey::Switch:
          if (request.mixWith) {
            // The other source takes over from the next buffer read.
            heard = 1 - heard;
            if (observer) observer->Switched(heard);
          }
          break;
        case PlayKey::None:
          break;
      }
    }
    return true;
  };

  bool playing = true;
  while (playing) {
    for (std::int64_t next = first; next <= last && playing;) {
      std::uint8_t* data = ring[slot].data();
      slot = (slot + 1) % ring.size();
      WaveFile& source = *sources[static_cast<std::size_t>(heard)];
      const std::int64_t want = std::min(bufferFrames, last + 1 - next);
      // A failed seek counts as a failed read.
      const std::int64_t got = source.Seek(next, SeekOrigin::Begin) < 0 ? -1 : source.Read(data, want);
      if (got <= 0) {
        // The file layer said why; what is queued still plays.
        if (got < 0) end = PlayEnd::Failed;
        // A read of 0 frames ends the range normally; a negative one marks the play failed.
        next = last + 1;
        break;
      }
      if (!request.markers.empty()) TickMarkers(data, next, got, header, request.markers);
      if (oneChannel) KeepChannel(data, got, bytesPerSample, keptChannel);
      // A short write means the device failed; the play stops with its error shown.
      if (device.Write(data, got) != got) {
        ui.Error(DeviceErrorText(request.deviceName, device.ErrorText()));
        end = PlayEnd::Failed;
        playing = false;
        break;
      }
      handed.Add(next, got);
      next += got;
      if (observer) observer->Cursor(heardFrame());
      playing = keys();
    }
    // A stop key, a failed read or a failed write ends the outer loop; otherwise the range was
    // handed over in full.
    if (!playing || end == PlayEnd::Failed) break;
    if (request.loop) {
      if (observer) observer->Looped();
      // Looping restarts at first with no follow-out, so only a key ends a looped play.
      continue;
    }
    // Nothing left to hand over: follow the sound out, still acting on the keys.
    for (std::int64_t waited = 0, queued = device.Delay(); playing && waited < queued;) {
      // Waits in buffer-sized steps. For example, 6000 queued frames with 2756-frame buffers wait
      // 2756, 2756 and 488.
      const std::int64_t step = std::min(bufferFrames, queued - waited);
      device.Wait(step);
      waited += step;
      if (observer) observer->Cursor(heardFrame());
      playing = keys();
    }
    if (playing) {
      device.Drain();
      // reached is last only when the sound was followed out without a stop key.
      outcome.reached = last;
      if (observer) observer->Cursor(last);
    }
    playing = false;
  }

  // A close failure is reported only when no earlier failure was.
  if (!device.Close() && end != PlayEnd::Failed) {
    ui.Error(DeviceErrorText(request.deviceName, device.ErrorText()));
    end = PlayEnd::Failed;
  }
  outcome.end = end;
  outcome.heard = heard;
  // Cancel moves the cursor to the frame reached; Stop and a finished play keep the requested
  // cursor.
  if (end == PlayEnd::Cancelled) outcome.cursor = outcome.reached;
  return outcome;
}

// Centres a window of span frames on the cursor within the file. For example, one second at 44100
// Hz with the cursor at 1000 gives 0..23050.
LocalRange PlayLocalRange(std::int64_t cursor, std::int64_t length, int samplesPerSec, float localPlayTime) {
  const std::int64_t span = LocalSpan(localPlayTime, samplesPerSec);
  LocalRange range;
  range.cursor = cursor;
  range.first = std::clamp<std::int64_t>(cursor - span / 2, 0, std::max<std::int64_t>(0, length - 1));
  range.last = std::clamp<std::int64_t>(cursor + span / 2, 0, std::max<std::int64_t>(0, length - 1));
  return range;
}

std::optional<LocalRange> PlayNextLocalRange(std::int64_t localStart, std::int64_t cursor,
                                             std::int64_t length, int samplesPerSec, float localPlayTime,
                                             UserInterface& ui) {
  const std::int64_t span = LocalSpan(localPlayTime, samplesPerSec);
  // Each step starts span after the last local start. With no local start (negative), the window
  // begins half a span before the cursor.
  const std::int64_t start =
      localStart >= 0 ? localStart + span : std::max<std::int64_t>(0, cursor - span / 2);
  // A start at or past the end gives no range, only the information text.
  if (start >= length) {
    ui.Information(text::kAlreadyAtEnd);
    return std::nullopt;
  }
  LocalRange range;
  range.first = start;
  range.last = std::min(start + span, length - 1);
  // The cursor sits in the middle of the window. For example, 44100..88200 puts it at 66150.
  range.cursor = range.first + (range.last - range.first) / 2;
  return range;
}

std::optional<LocalRange> PlayPreviousLocalRange(std::int64_t localStart, std::int64_t cursor,
                                                 std::int64_t length, int samplesPerSec, float localPlayTime,
                                                 UserInterface& ui) {
  const std::int64_t span = LocalSpan(localPlayTime, samplesPerSec);
  // A local start of 0 cannot move back; a negative one means there is none, and the window is
  // taken from the cursor.
  if (localStart == 0) {
    ui.Information(text::kAlreadyAtBeginning);
    return std::nullopt;
  }
  const std::int64_t start =
      std::max<std::int64_t>(0, localStart >= 0 ? localStart - span : cursor - span / 2);
  LocalRange range;
  range.first = start;
  range.last = std::min(start + span, length - 1);
  range.cursor = range.first + (range.last - range.first) / 2;
  return range;
}

}  // namespace velt
