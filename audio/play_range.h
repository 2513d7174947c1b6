// Playing a range of a soundfile through a sound device: `PlayRange`.
//
// The frames stream through a ring of five buffers taken once per play, the device's own buffer
// laid out as five of them, so that about a third of a second is queued at the default setting:
// short enough for a key to act almost at once. After every buffer the cursor is reported as the
// frame being heard (frames handed over minus the device's delay, mapped back to the file) and the
// keys are read. 8-bit data goes to the device as stored (the file's convert8 is off for the play
// and put back afterwards); with one channel of a stereo file switched off the device is opened mono
// and only the other channel is sent. Play mix reads two soundfiles of one format in step and a
// switch key changes which one feeds the next buffer, so nothing is lost or repeated at the switch.
// Engines never draw: the front end follows through PlayObserver and supplies keys through
// PlayControl. Not thread-safe; runs on the caller's thread until the play ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "settings/settings.h"

namespace velt {

enum class ChannelSwitch { Both, LeftOff, RightOff };

enum class PlayKey {
  None,
  Stop,    // Space: stop, the cursor goes back to where it was
  Cancel,  // Esc: stop, the cursor stays where the sound was
  Marker,  // Enter: a marker where a click was heard, the response delay earlier
  Switch,  // Tab in Play mix: the other soundfile from the next buffer on
};

class PlayControl {
 public:
  virtual ~PlayControl() = default;
  // The next key pressed, or None; called until it returns None after every buffer.
  virtual PlayKey Poll() = 0;
};

class PlayObserver {
 public:
  virtual ~PlayObserver() = default;
  // The frame being heard.
  virtual void Cursor(std::int64_t /*position*/) {}
  virtual void MarkerPlaced(std::int64_t /*position*/) {}
  // Play mix: 0 the first soundfile is heard from the next buffer on, 1 the second.
  virtual void Switched(int /*heard*/) {}
  // Loop: the range starts again.
  virtual void Looped() {}
};

// A file marker is heard as a tick: the samples of its frame are moved towards zero by its level
// (in 16-bit units).
struct FileMarker {
  std::int64_t position = 0;
  int level = 0;
};

struct PlayRequest {
  std::int64_t first = 0;
  std::int64_t last = -1;  // included; cut to the file's last frame
  // Where the cursor stood before the play; it returns there unless the play is cancelled.
  std::int64_t cursor = 0;
  ChannelSwitch channels = ChannelSwitch::Both;
  bool loop = false;
  // A window's own file plays in buffers of 1/buffers-per-second; another file in buffers of 1/5 s.
  bool ownFile = true;
  std::vector<FileMarker> markers;
  // Play mix: the second soundfile, of the first one's format, and which one is heard first.
  WaveFile* mixWith = nullptr;
  int heardFirst = 0;
  // Named in the device's error messages.
  std::string deviceName = "default";
};

enum class PlayEnd {
  Nothing,    // an empty range or file: nothing was played
  Finished,   // played to the end
  Stopped,    // Stop key
  Cancelled,  // Cancel key
  Failed,     // the reason was reported
};

struct PlayOutcome {
  PlayEnd end = PlayEnd::Nothing;
  std::int64_t cursor = 0;   // where the cursor stands afterwards
  std::int64_t reached = 0;  // the last frame heard
  std::vector<std::int64_t> markers;
  int heard = 0;  // Play mix: the soundfile heard at the end
};

PlayOutcome PlayRange(SoundDevice& device, WaveFile& file, const PlayRequest& request,
                      const Settings& settings, UserInterface& ui, PlayControl* control = nullptr,
                      PlayObserver* observer = nullptr);

// The ranges of the local play commands, first and last included. L = local play time x rate.
struct LocalRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t cursor = 0;  // where the command puts the cursor first
};
// cursor - L/2 .. cursor + L/2 within the file.
LocalRange PlayLocalRange(std::int64_t cursor, std::int64_t length, int samplesPerSec, float localPlayTime);
// From the last local start (-1 when none) one L on or back; nullopt with the message shown at the
// ends ("Already at the end of the file." / "Already at the beginning of the file.").
std::optional<LocalRange> PlayNextLocalRange(std::int64_t localStart, std::int64_t cursor,
                                             std::int64_t length, int samplesPerSec, float localPlayTime,
                                             UserInterface& ui);
std::optional<LocalRange> PlayPreviousLocalRange(std::int64_t localStart, std::int64_t cursor,
                                                 std::int64_t length, int samplesPerSec, float localPlayTime,
                                                 UserInterface& ui);

// The device's own words for a failure, with the device's name: "hw:1,0: Device or resource busy".
std::string DeviceErrorText(const std::string& deviceName, const std::string& driverText);

}  // namespace velt
