// The sound device through ALSA (libasound), by ALSA PCM name: "default", "hw:1,0", "plughw:0".
//
// A private configuration text (the syntax of an .asoundrc) may be given instead of the system's;
// the name is then looked up there only, which is how the tests reach file and null PCMs without
// touching the process-wide configuration. libasound's own complaints on stderr are silenced; its
// error text is kept in ErrorText().
#pragma once

#include <string>
#include <vector>

#include "audio/sound_device.h"

struct _snd_pcm;
struct _snd_config;

namespace velt {

class AlsaDevice final : public SoundDevice {
 public:
  AlsaDevice(std::string name, StreamDirection direction, std::string privateConfig = {});
  ~AlsaDevice() override;
  AlsaDevice(const AlsaDevice&) = delete;
  AlsaDevice& operator=(const AlsaDevice&) = delete;

  bool Open(const AudioFormat& format, const DeviceBuffering& buffering) override;
  std::int64_t Write(const void* frames, std::int64_t count) override;
  std::int64_t Read(void* frames, std::int64_t count) override;
  int TakeOverruns() override;
  std::int64_t Delay() override;
  bool Pause() override;
  bool Resume() override;
  bool Drop() override;
  bool Drain() override;
  bool Close() override;
  void Wait(std::int64_t frames) override;
  std::string ErrorText() const override { return error_; }

  const std::string& Name() const { return name_; }

 private:
  bool Check(int code);

  std::string name_;
  StreamDirection direction_;
  std::string privateConfig_;
  _snd_pcm* pcm_ = nullptr;
  _snd_config* config_ = nullptr;
  int blockAlign_ = 0;
  int rate_ = 0;
  int overruns_ = 0;
  bool paused_ = false;
  std::string error_;
};

struct AlsaDeviceInfo {
  std::string name;         // what --device and the settings take
  std::string description;  // the driver's, one line
};

// The PCMs the system's ALSA configuration names for this direction, "default" first when it is
// there and the "null" sink left out. The settings' device index counts in this list; -1 is
// "default".
std::vector<AlsaDeviceInfo> ListAlsaDevices(StreamDirection direction);

// The ALSA name for a device index of the settings: -1 "default", 0.. an entry of the list (the list
// taken once by the caller), an empty name when there is no such entry.
std::string AlsaDeviceName(int index, const std::vector<AlsaDeviceInfo>& devices);

}  // namespace velt
