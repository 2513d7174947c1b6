#include "audio/recorder.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "audio/buffer_sizes.h"
#include "audio/play_range.h"
#include "core/texts.h"

namespace velt {

namespace {

// Buffers handed from the capture thread to the writer. The capture thread waits for a free slot
// rather than overwrite one: a full ring then backs up into the device, which reports the overrun.
class CaptureRing {
 public:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::int64_t frames = 0;
    int overruns = 0;
  };

  CaptureRing(std::size_t slots, std::size_t bytes) : slots_(slots) {
    for (Slot& slot : slots_)
      slot.bytes.resize(bytes);
  }

  // Capture side: a free slot, or nullptr once stopping.
  Slot* Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || filled_ < slots_.size(); });
    return stop_ ? nullptr : &slots_[(head_ + filled_) % slots_.size()];
  }
  void Fill() {
    {
      const std::lock_guard lock(mutex_);
      ++filled_;
    }
    changed_.notify_all();
  }
  void Fail(std::string reason) {
    {
      const std::lock_guard lock(mutex_);
      failure_ = std::move(reason);
      failed_ = true;
    }
    changed_.notify_all();
  }

  // Writer side: the oldest filled slot, or nullptr after the wait (then check Failed()).
  Slot* Filled(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return failed_ || filled_ > 0; });
    return filled_ > 0 ? &slots_[head_] : nullptr;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      head_ = (head_ + 1) % slots_.size();
      --filled_;
    }
    changed_.notify_all();
  }
  bool Failed(std::string& reason) {
    const std::lock_guard lock(mutex_);
    if (failed_ && filled_ == 0) reason = failure_;
    return failed_ && filled_ == 0;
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
  bool failed_ = false;
  std::string failure_;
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

  std::optional<CaptureRing> ring;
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
    for (CaptureRing::Slot* slot = ring->Free(); slot; slot = ring->Free()) {
      const std::int64_t got = device.Read(slot->bytes.data(), bufferFrames);
      slot->overruns = device.TakeOverruns();
      if (got < bufferFrames) {
        ring->Fail(device.ErrorText());
        return;
      }
      slot->frames = got;
      ring->Fill();
    }
  });

  RecordDisplay display;
  display.channels = header.channels;
  display.freeBytes = FreeDiskBytes(file.GetPath());
  bool paused = false;
  bool positioned = false;
  std::int64_t buffers = 0;
  bool done = false;
  auto show = [&] {
    display.position = position;
    display.length = length;
    display.recorded = outcome.recorded;
    display.paused = paused;
    if (observer) observer->Show(display);
  };
  while (!done) {
    if (control) {
      for (RecordKey key = control->Poll(); key != RecordKey::None && !done; key = control->Poll()) {
        if (key == RecordKey::Stop) done = true;
        if (key == RecordKey::Pause) {
          paused = !paused;
          if (observer) observer->Paused(paused);
        }
      }
      if (done) break;
    }
    CaptureRing::Slot* slot = ring->Filled(std::chrono::milliseconds(50));
    if (!slot) {
      std::string reason;
      if (ring->Failed(reason)) {
        ui.Error(DeviceErrorText(request.deviceName, reason));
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
        ui.Error(text::kDiskFull);
        outcome.status = RunStatus::DiskFull;
        done = true;
      }
      if (request.maxFrames >= 0 && outcome.recorded >= request.maxFrames) done = true;
    }
    ring->Release();
    if (++buffers % 4 == 0 && !done) show();
  }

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
