/*
 * Drives one ALSA PCM stream, for playback or capture, behind the SoundDevice interface. Open must
 * come before any transfer; it builds the PCM and its hardware parameters, either from the system
 * configuration or from the private configuration text. It also keeps the frame size and rate that
 * Write, Read and Wait rely on. Write and Read loop until every frame has moved, recovering from
 * underruns and overruns on the way. Every failing libasound call leaves its text in error_
 * through Check. Close, which the destructor and each Open also call, frees the PCM and any
 * private configuration.
 */
#include "audio/alsa_device.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <thread>

namespace velt {

namespace {

// libasound prints its own errors on stderr, which would tear the cursor line; the caller shows
// the error text of the failing call instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceLibrary() {
  // The static initializer runs once per process, however many devices or listings are created, so
  // the handler is installed a single time.
  static const bool once = [] {
    snd_lib_error_set_handler(&Quiet);
    return true;
  }();
  (void)once;
}

// The sample layouts of the soundfiles, as stored: a wide file plays its own bytes, and the device
// ("default" and "plughw" convert) takes them at their full resolution.
snd_pcm_format_t PcmFormat(const AudioFormat& format) {
  // Float samples take FLOAT_LE whatever bitsPerSample says.
  if (format.floatSamples) return SND_PCM_FORMAT_FLOAT_LE;
  switch (format.bitsPerSample) {
    case 8:
      return SND_PCM_FORMAT_U8;
    case 24:
      return SND_PCM_FORMAT_S24_3LE;
    case 32:
      return SND_PCM_FORMAT_S32_LE;
    default:
      // Any other width, 16 included, is played as signed 16-bit.
      return SND_PCM_FORMAT_S16_LE;
  }
}

}  // namespace

AlsaDevice::AlsaDevice(std::string name, StreamDirection direction, std::string privateConfig)
    : name_(std::move(name)), direction_(direction), privateConfig_(std::move(privateConfig)) {
  SilenceLibrary();
}

AlsaDevice::~AlsaDevice() {
  Close();
}

// A non-negative code passes. A negative one stores libasound's text in error_ and yields false,
// so a chain of Check calls joined by && stops at the first failure with its reason kept.
bool AlsaDevice::Check(int code) {
  if (code >= 0) return true;
  error_ = snd_strerror(code);
  return false;
}

bool AlsaDevice::Open(const AudioFormat& format, const DeviceBuffering& buffering) {
  // Reopening first releases the PCM and configuration of an earlier Open, and clears the error
  // and counters of that stream.
  Close();
  error_.clear();
  overruns_ = 0;
  paused_ = false;
  const snd_pcm_stream_t stream =
      direction_ == StreamDirection::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  int code;
  if (privateConfig_.empty()) {
    code = snd_pcm_open(&pcm_, name_.c_str(), stream, 0);
  } else {
    snd_input_t* input = nullptr;
    // The text is parsed from memory into a fresh top-level tree, and the name is looked up in
    // that tree only. config_ is kept until Close deletes it.
    code = snd_config_top(&config_);
    if (code >= 0)
      code =
          snd_input_buffer_open(&input, privateConfig_.data(), static_cast<ssize_t>(privateConfig_.size()));
    if (code >= 0) {
      code = snd_config_load(config_, input);
      snd_input_close(input);
    }
    if (code >= 0) code = snd_pcm_open_lconf(&pcm_, name_.c_str(), stream, 0, config_);
  }
  if (code < 0) {
    // The handle is cleared so that Close does not close a PCM that never opened; Close still
    // frees config_ and leaves error_ as Check set it.
    pcm_ = nullptr;
    Check(code);
    Close();
    return false;
  }

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = static_cast<unsigned>(format.samplesPerSec);
  snd_pcm_uframes_t period =
      static_cast<snd_pcm_uframes_t>(std::max<std::int64_t>(1, buffering.periodFrames));
  // The device buffer is period times periods, each at least 1. For example, 2756 frames and 5
  // periods give 13780 frames.
  snd_pcm_uframes_t size = period * static_cast<snd_pcm_uframes_t>(std::max(1, buffering.periods));
  bool ok = Check(snd_pcm_hw_params_any(pcm_, hw)) &&
            Check(snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) &&
            Check(snd_pcm_hw_params_set_format(pcm_, hw, PcmFormat(format))) &&
            Check(snd_pcm_hw_params_set_channels(pcm_, hw, static_cast<unsigned>(format.channels))) &&
            Check(snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) &&
            // A nearby rate would play at the wrong speed: the rate is exact or the open fails.
            Check(snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0));
  if (ok) {
    // The device may round the layout; what it takes is fine as long as the format is exact.
    int dir = 0;
    // The results are ignored because only the final snd_pcm_hw_params call commits the layout and
    // reports failure.
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &size);
    ok = Check(snd_pcm_hw_params(pcm_, hw));
  }
  if (!ok) {
    // Close may overwrite error_ if closing fails, so the reason of the failed setup is saved and
    // put back.
    const std::string reason = error_;
    Close();
    error_ = reason;
    return false;
  }
  // Write and Read step through caller buffers by blockAlign_, and Wait converts frames to time
  // with rate_.
  blockAlign_ = format.BlockAlign();
  rate_ = format.samplesPerSec;
  return true;
}

// Returns the frames written, fewer than count when a call fails, with error_ set then. It returns
// 0 when no PCM is open.
std::int64_t AlsaDevice::Write(const void* frames, std::int64_t count) {
  if (!pcm_) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(frames);
  std::int64_t done = 0;
  while (done < count) {
    snd_pcm_sframes_t n =
        snd_pcm_writei(pcm_, bytes + done * blockAlign_, static_cast<snd_pcm_uframes_t>(count - done));
    if (n == -EPIPE || n == -ESTRPIPE) {
      // An underrun only leaves a gap in the sound; the stream goes on from where it was.
      n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (n < 0 && !Check(static_cast<int>(n))) return done;
      continue;
    }
    // EAGAIN and EINTR are retried without counting any frames.
    if (n == -EAGAIN || n == -EINTR) continue;
    if (n < 0) {
      Check(static_cast<int>(n));
      return done;
    }
    done += n;
  }
  return done;
}

// Mirrors Write for capture, with two differences: an overrun (EPIPE) is counted, and after
// recovery the stream is started again explicitly.
std::int64_t AlsaDevice::Read(void* frames, std::int64_t count) {
  if (!pcm_) return 0;
  auto* bytes = static_cast<std::uint8_t*>(frames);
  std::int64_t done = 0;
  while (done < count) {
    snd_pcm_sframes_t n =
        snd_pcm_readi(pcm_, bytes + done * blockAlign_, static_cast<snd_pcm_uframes_t>(count - done));
    if (n == -EPIPE || n == -ESTRPIPE) {
      // A suspend (ESTRPIPE) is recovered from but not counted as an overrun.
      if (n == -EPIPE) ++overruns_;
      n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (n < 0 && !Check(static_cast<int>(n))) return done;
      if (n >= 0) snd_pcm_start(pcm_);
      continue;
    }
    if (n == -EAGAIN || n == -EINTR) continue;
    if (n < 0) {
      Check(static_cast<int>(n));
      return done;
    }
    done += n;
  }
  return done;
}

// Reports the overruns since the last call and resets the count.
int AlsaDevice::TakeOverruns() {
  const int n = overruns_;
  overruns_ = 0;
  return n;
}

std::int64_t AlsaDevice::Delay() {
  if (!pcm_) return 0;
  snd_pcm_sframes_t delay = 0;
  // An error or a negative delay reads as 0, so a caller's handed-over total minus Delay never
  // exceeds that total.
  if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
  return delay;
}

bool AlsaDevice::Pause() {
  // Already paused, this returns true without calling libasound; when no PCM is open, it returns
  // false.
  if (!pcm_ || paused_) return pcm_ != nullptr;
  // A stream that has not started yet plays nothing; it is paused by not being fed.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && !Check(snd_pcm_pause(pcm_, 1))) return false;
  // paused_ is set even for a stream that has not started, so Resume and Drain know the feeding
  // stopped.
  paused_ = true;
  return true;
}

bool AlsaDevice::Resume() {
  if (!pcm_ || !paused_) return pcm_ != nullptr;
  // Only a stream libasound reports as PAUSED is unpaused; one paused before it started just needs
  // feeding again.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED && !Check(snd_pcm_pause(pcm_, 0))) return false;
  paused_ = false;
  return true;
}

// Discards whatever is queued at once, with no playing out.
bool AlsaDevice::Drop() {
  return pcm_ && Check(snd_pcm_drop(pcm_));
}

bool AlsaDevice::Drain() {
  if (!pcm_) return false;
  // Draining a paused stream would wait on frames that never play, so it is resumed first.
  if (paused_) Resume();
  return Check(snd_pcm_drain(pcm_));
}

// Can be called repeatedly, because both handles are cleared after freeing. It returns false only
// when snd_pcm_close fails.
bool AlsaDevice::Close() {
  bool ok = true;
  if (pcm_) {
    ok = Check(snd_pcm_close(pcm_));
    pcm_ = nullptr;
  }
  if (config_) {
    snd_config_delete(config_);
    config_ = nullptr;
  }
  return ok;
}

// Sleeps for the play time of the frames. For example, 4410 frames at 44100 Hz sleep 100000
// microseconds.
void AlsaDevice::Wait(std::int64_t frames) {
  if (!pcm_ || frames <= 0 || rate_ <= 0) return;
  // A playback stream still in PREPARED state has not begun to play what it holds; starting it
  // lets those frames sound during the sleep.
  if (direction_ == StreamDirection::Playback && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
    snd_pcm_start(pcm_);
  }
  const auto micros = frames * 1000000 / rate_;
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

std::vector<AlsaDeviceInfo> ListAlsaDevices(StreamDirection direction) {
  SilenceLibrary();
  std::vector<AlsaDeviceInfo> out;
  void** hints = nullptr;
  // A card index of -1 asks for the hints of all cards; a failed or empty query returns an empty
  // list.
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
  const char* wanted = direction == StreamDirection::Playback ? "Output" : "Input";
  for (void** hint = hints; *hint; ++hint) {
    char* name = snd_device_name_get_hint(*hint, "NAME");
    char* desc = snd_device_name_get_hint(*hint, "DESC");
    char* ioid = snd_device_name_get_hint(*hint, "IOID");
    // No IOID means the PCM goes both ways.
    if (name && (!ioid || std::string(ioid) == wanted) && std::string(name) != "null") {
      std::string text = desc ? desc : "";
      // Driver descriptions may span lines; newlines become spaces so each entry stays on one
      // line.
      std::replace(text.begin(), text.end(), '\n', ' ');
      out.push_back({name, text});
    }
    // The hint strings are allocated by libasound and freed here, and free ignores a null pointer.
    std::free(name);
    std::free(desc);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  // The stable partition brings "default" to the front and keeps the rest in libasound's order.
  std::stable_partition(out.begin(), out.end(), [](const AlsaDeviceInfo& d) { return d.name == "default"; });
  return out;
}

std::string AlsaDeviceName(int index, const std::vector<AlsaDeviceInfo>& devices) {
  // -1 names the default PCM whether or not the list holds it; any other index outside the list
  // yields an empty name.
  if (index == -1) return "default";
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return {};
  return devices[static_cast<std::size_t>(index)].name;
}

}  // namespace velt
