#include "audio/recorder.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "audio/audio_texts.h"
#include "audio/buffer_sizes.h"
#include "audio/handed_over.h"
#include "audio/play_range.h"
#include "core/texts.h"

namespace velt {

namespace {

// Buffers handed from one thread to another: from the capture thread to the disk writer, and from
// the disk writer to the playback thread. The producer waits for a free slot (or, when it must not
// wait, takes none) rather than overwrite one: a full capture ring then backs up into the device,
// which reports the overrun.
class BufferRing {
 public:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::int64_t frames = 0;
    std::int64_t position = 0;  // playback: the file frame of the first one
    int overruns = 0;           // capture: lost before these frames
  };

  BufferRing(std::size_t slots, std::size_t bytes) : slots_(slots) {
    for (Slot& slot : slots_)
      slot.bytes.resize(bytes);
  }

  // Producer: a free slot, or nullptr once stopping.
  Slot* Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || filled_ < slots_.size(); });
    return stop_ ? nullptr : &slots_[(head_ + filled_) % slots_.size()];
  }
  // Producer: a free slot if there is one now.
  Slot* TryFree() {
    const std::lock_guard lock(mutex_);
    return stop_ || filled_ == slots_.size() ? nullptr : &slots_[(head_ + filled_) % slots_.size()];
  }
  void Fill() {
    {
      const std::lock_guard lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
  }
  // Producer: nothing more will come, for this reason ("" at the end of the data).
  void Close(std::string reason = {}) {
    {
      const std::lock_guard lock(mutex_);
      reason_ = std::move(reason);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // Consumer: the oldest filled slot, or nullptr after the wait (then see Drained and Stopping).
  Slot* Filled(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return stop_ || closed_ || filled_ > 0; });
    return filled_ > 0 && !stop_ ? &slots_[head_] : nullptr;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      head_ = (head_ + 1) % slots_.size();
      --filled_;
    }
    changed_.notify_all();
  }
  // Consumer: true once closed and every slot taken, with the reason it was closed for.
  bool Drained(std::string& reason) {
    const std::lock_guard lock(mutex_);
    if (closed_ && filled_ == 0) reason = reason_;
    return closed_ && filled_ == 0;
  }
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }
  bool Stopping() {
    const std::lock_guard lock(mutex_);
    return stop_;
  }

 private:
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  bool stop_ = false;
  bool closed_ = false;
  std::string reason_;
};

// Playback inside the recorder. The disk writer's thread feeds the ring from the file (Feed, between
// two writes, never waiting); the thread started here writes the ring's buffers to the play device,
// which paces it, and publishes the frame being heard. Stop ends the thread within one device buffer.
class RecorderPlayback {
 public:
  static constexpr std::size_t kFeedSlots = 4;

  RecorderPlayback(SoundDevice& device, std::int64_t bufferFrames, int blockAlign)
      : device_(device),
        bufferFrames_(bufferFrames),
        ring_(kFeedSlots, static_cast<std::size_t>(bufferFrames * blockAlign)) {}
  ~RecorderPlayback() { Stop(); }
  RecorderPlayback(const RecorderPlayback&) = delete;
  RecorderPlayback& operator=(const RecorderPlayback&) = delete;

  // Opens the device and starts the thread; false with the driver's text in Failure().
  bool Start(const AudioFormat& format, std::int64_t from) {
    if (!device_.Open(format, DeviceBuffering{bufferFrames_, kRecordBuffers})) {
      failure_ = device_.ErrorText();
      return false;
    }
    next_ = from;
    heard_.store(from);
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // Writer's thread: reads the file from where the feed stands into every free slot, up to the
  // length; true when it moved the file's position. At the end of the file the ring is closed, and
  // the device plays out what it holds.
  bool Feed(WaveFile& file, std::int64_t length) {
    bool moved = false;
    while (!fedAll_) {
      if (next_ >= length) {
        ring_.Close();
        fedAll_ = true;
        break;
      }
      BufferRing::Slot* slot = ring_.TryFree();
      if (!slot) break;
      moved = true;
      const std::int64_t want = std::min(bufferFrames_, length - next_);
      const std::int64_t got =
          file.Seek(next_, SeekOrigin::Begin) < 0 ? -1 : file.Read(slot->bytes.data(), want);
      if (got <= 0) {
        ring_.Close(file.LastError().empty() ? fmt::sprintf(text::kErrorReading, file.GetPath())
                                             : file.LastError());
        fedAll_ = true;
        break;
      }
      slot->position = next_;
      slot->frames = got;
      ring_.Fill();
      next_ += got;
    }
    return moved;
  }

  // The frame being heard.
  std::int64_t Heard() const { return heard_.load(); }
  // Whether the thread ended by itself: everything played, or a failure.
  bool Ended() const { return ended_.load(); }
  // Ends the playback; the reason it failed, if it did ("" otherwise).
  std::string Stop() {
    ring_.Stop();
    if (thread_.joinable()) thread_.join();
    return failure_;
  }
  const std::string& Failure() const { return failure_; }

 private:
  void Run() {
    HandedOver handed;
    auto publish = [&] { heard_.store(handed.FileFrame(handed.Total() - device_.Delay())); };
    bool fine = true;
    bool allFed = false;
    while (!ring_.Stopping()) {
      BufferRing::Slot* slot = ring_.Filled(std::chrono::milliseconds(20));
      if (!slot) {
        std::string reason;
        if (ring_.Drained(reason)) {
          allFed = true;
          if (!reason.empty()) {
            failure_ = reason;
            fine = false;
          }
          break;
        }
        if (handed.Total() > 0) publish();
        continue;
      }
      const std::int64_t taken = device_.Write(slot->bytes.data(), slot->frames);
      if (taken != slot->frames) {
        failure_ = device_.ErrorText();
        fine = false;
        break;
      }
      handed.Add(slot->position, slot->frames);
      ring_.Release();
      publish();
    }
    if (fine && allFed) {
      // Everything is queued: follow it out, still stoppable.
      for (std::int64_t waited = 0, queued = device_.Delay(); waited < queued && !ring_.Stopping();) {
        const std::int64_t step = std::min(bufferFrames_, queued - waited);
        device_.Wait(step);
        waited += step;
        publish();
      }
      if (!ring_.Stopping()) {
        device_.Drain();
        // Past the last frame: where Play would start again.
        if (handed.Total() > 0) heard_.store(handed.FileFrame(handed.Total()) + 1);
      }
    }
    device_.Drop();
    if (!device_.Close() && fine) failure_ = device_.ErrorText();
    ended_.store(true);
  }

  SoundDevice& device_;
  std::int64_t bufferFrames_;
  BufferRing ring_;
  std::thread thread_;
  std::int64_t next_ = 0;  // writer's thread only
  bool fedAll_ = false;    // writer's thread only
  std::atomic<std::int64_t> heard_{0};
  std::atomic<bool> ended_{false};
  std::string failure_;  // the playback thread's until it ends
};

std::array<double, 2> Peaks(const std::uint8_t* data, std::int64_t frames, int channels, int bits) {
  std::array<double, 2> peak{};
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double value;
      if (bits == 8) {
        value = std::abs(static_cast<int>(data[i * channels + c]) - 128) / 128.0;
      } else {
        std::int16_t sample;
        std::memcpy(&sample, data + (i * channels + c) * 2, 2);
        value = std::abs(static_cast<int>(sample)) / 32768.0;
      }
      peak[static_cast<std::size_t>(c)] = std::max(peak[static_cast<std::size_t>(c)], value);
    }
  }
  return peak;
}

// The header after a short write describes the frames that reached the disk; a frame cut in two by
// the full disk is taken off so that the data is whole frames.
void KeepWholeFrames(WaveFile& file) {
  file.FlushHeader();
  const WaveHeader& header = file.Header();
  if (header.blockAlign <= 0 || header.dataSize % header.blockAlign == 0 || file.HasTrailingChunks()) return;
  const std::int64_t frames = header.dataSize / header.blockAlign;
  const std::string path = file.GetPath();
  const bool report = file.ReportFileErrors();
  // The failed write left the file refusing work until it is opened again.
  file.Close();
  if (!file.Open(path, kOpenReadWrite)) return;
  file.SetReportFileErrors(report);
  if (file.Seek(frames, SeekOrigin::Begin) >= 0 && file.SetEndOfFile()) file.FlushHeader();
}

}  // namespace

int MeterStep(double peakFraction) {
  if (!(peakFraction > 0)) return 0;
  const double db = 20.0 * std::log10(std::min(1.0, peakFraction));
  return std::clamp(12 + static_cast<int>(std::floor(db / 3.0)), 0, 11);
}

std::string RecordedText(std::int64_t lengthFrames, int blockAlign, int samplesPerSec) {
  const std::int64_t seconds = samplesPerSec > 0 ? lengthFrames / samplesPerSec : 0;
  return fmt::format("{:10} bytes ({:3}:{:1}{:1})", lengthFrames * blockAlign, seconds / 60,
                     seconds % 60 / 10, seconds % 10);
}

std::string CounterText(std::int64_t position, std::int64_t length, int samplesPerSec) {
  if (position >= length && position > 0) position = length - 1;
  const std::int64_t seconds = samplesPerSec > 0 ? std::max<std::int64_t>(0, position) / samplesPerSec : 0;
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
  return fmt::format("{:1}{:1}:{:1}{:1}:{:1}{:1}", hours / 10, hours % 10, minutes / 10, minutes % 10,
                     secs / 10, secs % 10);
}

std::string FreeSpaceText(std::int64_t freeBytes, int blockAlign, int samplesPerSec) {
  const std::int64_t perSecond = std::int64_t{blockAlign} * samplesPerSec;
  const std::int64_t seconds = perSecond > 0 && freeBytes > 0 ? freeBytes / perSecond : 0;
  return fmt::format("{:10} bytes ({:3}:{:1}{:1})", std::max<std::int64_t>(0, freeBytes), seconds / 60,
                     seconds % 60 / 10, seconds % 10);
}

std::int64_t FreeDiskBytes(const std::string& path) {
  std::string where = path;
  struct statvfs fs {};
  if (::statvfs(where.c_str(), &fs) != 0) {
    const auto slash = where.rfind('/');
    where = slash == std::string::npos ? "." : slash == 0 ? "/" : where.substr(0, slash);
    if (::statvfs(where.c_str(), &fs) != 0) return -1;
  }
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

RecordOutcome Record(SoundDevice& device, WaveFile& file, const RecordRequest& request,
                     const Settings& settings, UserInterface& ui, RecordControl* control,
                     RecordObserver* observer) {
  RecordOutcome outcome;
  const WaveHeader header = file.Header();
  const AudioFormat format{header.channels, header.samplesPerSec, header.bitsPerSample};
  const std::int64_t bufferBytes = RecordBufferBytes(format, settings.buffersPerSecondRecord);
  const std::int64_t bufferFrames = bufferBytes / header.blockAlign;
  const auto slots = static_cast<std::size_t>(std::max<double>(
      kRecordBuffers,
      std::ceil(request.ringSeconds * header.samplesPerSec / static_cast<double>(bufferFrames))));

  std::int64_t length = file.GetLength();
  std::int64_t position = std::clamp<std::int64_t>(request.at, 0, std::max<std::int64_t>(0, length));
  outcome.position = position;
  outcome.length = length;

  std::optional<BufferRing> ring;
  try {
    ring.emplace(slots, static_cast<std::size_t>(bufferBytes));
  } catch (const std::bad_alloc&) {
    ui.Error(text::kOutOfMemory);
    outcome.status = RunStatus::OutOfMemory;
    return outcome;
  }
  if (!device.Open(format, DeviceBuffering{bufferFrames, kRecordBuffers})) {
    ui.Error(DeviceErrorText(request.deviceName, device.ErrorText()));
    outcome.status = RunStatus::Failed;
    return outcome;
  }

  const bool wasConvert8 = file.Convert8();
  file.SetConvert8(false);
  // A short write is a full disk here, said once as such rather than as a failed write.
  const bool wasReporting = file.SetReportFileErrors(false);

  std::thread capture([&] {
    for (BufferRing::Slot* slot = ring->Free(); slot; slot = ring->Free()) {
      const std::int64_t got = device.Read(slot->bytes.data(), bufferFrames);
      slot->overruns = device.TakeOverruns();
      if (got < bufferFrames) {
        ring->Close(device.ErrorText());
        return;
      }
      slot->frames = got;
      ring->Fill();
    }
  });

  auto message = [&](const std::string& text, bool error) {
    if (observer) observer->BeforeMessage();
    if (error) {
      ui.Error(text);
    } else {
      ui.Information(text);
    }
  };

  // Playback inside the recorder, by the play counter.
  const std::int64_t playFrames =
      RecordBufferBytes(format, settings.buffersPerSecondPlay) / header.blockAlign;
  std::unique_ptr<RecorderPlayback> playback;
  std::int64_t playPosition = position;
  bool playKeyUsed = false;
  auto endPlayback = [&] {
    if (!playback) return;
    const std::string failure = playback->Stop();
    playPosition = playback->Heard();
    playback.reset();
    if (!failure.empty()) message(DeviceErrorText(request.playDeviceName, failure), true);
    if (observer) observer->Playback(false);
  };
  auto startPlayback = [&] {
    if (length - playPosition < kPlayBackMinimumFrames) {
      message(text::kNothingToPlayBack, false);
      return;
    }
    if (!request.playDevice) {
      message(text::kNoPlayingDevice, true);
      return;
    }
    try {
      playback = std::make_unique<RecorderPlayback>(*request.playDevice, playFrames, header.blockAlign);
    } catch (const std::bad_alloc&) {
      message(text::kOutOfMemory, true);
      return;
    }
    if (!playback->Start(format, playPosition)) {
      message(DeviceErrorText(request.playDeviceName, playback->Failure()), true);
      playback.reset();
      return;
    }
    if (observer) observer->Playback(true);
  };
  // A counter move while playing back goes on playing from there.
  auto movePlayCounter = [&](std::int64_t to) {
    const bool wasPlaying = playback != nullptr;
    if (wasPlaying) {
      const std::string failure = playback->Stop();
      playback.reset();
      if (!failure.empty()) {
        message(DeviceErrorText(request.playDeviceName, failure), true);
        if (observer) observer->Playback(false);
        playPosition = to;
        return;
      }
    }
    playPosition = to;
    if (wasPlaying) {
      startPlayback();
      if (!playback && observer) observer->Playback(false);
    }
  };

  RecordDisplay display;
  display.channels = header.channels;
  display.freeBytes = FreeDiskBytes(file.GetPath());
  bool paused = false;
  // The file's position is where the next buffer goes, unless playback read elsewhere meanwhile.
  bool positioned = false;
  std::int64_t buffers = 0;
  bool done = false;
  auto show = [&] {
    display.position = position;
    display.length = length;
    display.recorded = outcome.recorded;
    display.paused = paused;
    display.playing = playback != nullptr;
    display.playPosition = !playKeyUsed ? -1 : playback ? playback->Heard() : playPosition;
    if (observer) observer->Show(display);
  };
  while (!done) {
    if (control) {
      for (RecordKey key = control->Poll(); key != RecordKey::None && !done; key = control->Poll()) {
        const std::int64_t counter = playback ? playback->Heard() : playPosition;
        switch (key) {
          case RecordKey::Stop:
            done = true;
            break;
          case RecordKey::Pause:
            paused = !paused;
            if (observer) observer->Paused(paused);
            break;
          case RecordKey::Play:
            playKeyUsed = true;
            if (playback) {
              endPlayback();
            } else {
              startPlayback();
            }
            break;
          case RecordKey::Rewind:
            playKeyUsed = true;
            movePlayCounter(std::max<std::int64_t>(0, counter - header.samplesPerSec));
            break;
          case RecordKey::Forward:
            playKeyUsed = true;
            movePlayCounter(std::min(length, counter + header.samplesPerSec));
            break;
          case RecordKey::ToStart:
            playKeyUsed = true;
            movePlayCounter(0);
            break;
          case RecordKey::ToEnd:
            playKeyUsed = true;
            movePlayCounter(std::max<std::int64_t>(0, length - 1));
            break;
          case RecordKey::None:
            break;
        }
      }
      if (done) break;
    }
    if (playback) {
      if (playback->Ended()) {
        endPlayback();
      } else if (playback->Feed(file, length)) {
        positioned = false;
      }
    }
    BufferRing::Slot* slot = ring->Filled(std::chrono::milliseconds(playback ? 20 : 50));
    if (!slot) {
      std::string reason;
      if (ring->Drained(reason)) {
        message(DeviceErrorText(request.deviceName, reason), true);
        outcome.status = RunStatus::Failed;
        break;
      }
      continue;
    }
    if (slot->overruns > 0) {
      outcome.overruns += slot->overruns;
      if (observer) observer->Overrun(position);
    }
    const std::array<double, 2> peaks =
        Peaks(slot->bytes.data(), slot->frames, header.channels, header.bitsPerSample);
    for (std::size_t c = 0; c < 2; ++c)
      display.meters[c] = c < static_cast<std::size_t>(header.channels) ? MeterStep(peaks[c]) : 0;
    if (!paused) {
      std::int64_t frames = slot->frames;
      if (request.maxFrames >= 0) frames = std::min(frames, request.maxFrames - outcome.recorded);
      if (!positioned) {
        positioned = file.Seek(position, SeekOrigin::Begin) >= 0;
        if (!positioned) frames = -1;
      }
      const std::int64_t written =
          frames > 0 ? file.Write(slot->bytes.data(), frames) : std::max<std::int64_t>(frames, 0);
      if (written > 0) {
        position += written;
        length = std::max(length, position);
        outcome.recorded += written;
      }
      if (written < frames || frames < 0) {
        message(text::kDiskFull, true);
        outcome.status = RunStatus::DiskFull;
        done = true;
      }
      if (request.maxFrames >= 0 && outcome.recorded >= request.maxFrames) done = true;
    }
    ring->Release();
    if (++buffers % 4 == 0 && !done) show();
  }

  if (playback) endPlayback();
  ring->Stop();
  capture.join();
  device.Drop();
  if (!device.Close() && outcome.status == RunStatus::Done) {
    ui.Error(DeviceErrorText(request.deviceName, device.ErrorText()));
    outcome.status = RunStatus::Failed;
  }
  if (outcome.status == RunStatus::DiskFull) {
    KeepWholeFrames(file);
  } else if (!file.FlushHeader()) {
    ui.Error(file.LastError().empty() ? fmt::sprintf(text::kErrorWriting, file.GetPath()) : file.LastError());
    if (outcome.status == RunStatus::Done) outcome.status = RunStatus::Failed;
  }
  file.SetReportFileErrors(wasReporting);
  file.SetConvert8(wasConvert8);
  length = std::max(length, file.IsOpen() ? file.GetLength() : length);
  outcome.position = position;
  outcome.length = length;
  display.freeBytes = FreeDiskBytes(file.GetPath());
  show();
  return outcome;
}

}  // namespace velt
