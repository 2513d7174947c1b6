// Recording from a sound device into a soundfile: `Record`.
//
// A capture thread reads the device buffer by buffer (sixteen of them make the device's own buffer)
// into a ring of several seconds; the caller's thread takes buffers from the ring, measures their
// peaks for the meters and writes them to the soundfile. So a disk that stalls delays the writing,
// never the reading: input is lost only when the ring is full for longer than the device's buffer
// lasts, and then the device's overrun is reported, never silent. Frames go to the file as recorded
// (the file's convert8 is off meanwhile). A short write (a full disk) stops the recording with
// "Disk full." and leaves a valid soundfile of the whole frames that reached the disk.
//
// What is already in the file can be played back while the recording goes on, like the second head
// of a tape deck: the play keys move a play counter of their own (the recording position is never
// moved by them), the caller's thread reads the file into a small ring between two disk writes and a
// thread of its own hands those buffers to the play device at the device's pace. Neither the
// capture thread nor the disk writer ever waits on the play device; a stalled disk can starve the
// playback (a gap in what is heard), never the recording.
// The front end shows levels and counters through RecordObserver and gives keys through
// RecordControl. Buffers and rings are taken once at the start (the playback's when it starts).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "audio/sound_device.h"
#include "core/run_status.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "settings/settings.h"

namespace velt {

enum class RecordKey {
  None,
  Pause,    // recording off and on again; the counter waits meanwhile
  Stop,     // the recording ends (and any playback with it)
  Play,     // plays back from the play counter, or stops the playback
  Rewind,   // the play counter one second back
  Forward,  // the play counter one second on, at most to the end of the file
  ToStart,  // the play counter to the start of the file
  ToEnd,    // the play counter to the last frame of the file
};

class RecordControl {
 public:
  virtual ~RecordControl() = default;
  // The next key pressed, or None; called until it returns None after every buffer.
  virtual RecordKey Poll() = 0;
};

// What the recorder's displays show.
struct RecordDisplay {
  std::int64_t position = 0;    // the counter, in frames
  std::int64_t length = 0;      // frames in the file
  std::int64_t recorded = 0;    // frames recorded by this take
  std::array<int, 2> meters{};  // per channel, 0..11
  int channels = 1;
  bool paused = false;
  std::int64_t freeBytes = -1;  // on the file's disk; -1 when unknown
  bool playing = false;         // playback inside the recorder runs
  // The play counter: the frame being heard while playing back, else where Play starts; -1 until a
  // play key was used.
  std::int64_t playPosition = -1;
};

class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // Every fourth buffer, and once at the end.
  virtual void Show(const RecordDisplay& /*display*/) {}
  // Input was lost before this counter position: the device was not read in time.
  virtual void Overrun(std::int64_t /*position*/) {}
  virtual void Paused(bool /*on*/) {}
  // Playback inside the recorder began (true) or ended (false: at the end of the file, by the Play
  // key, or after a failure that was reported).
  virtual void Playback(bool /*on*/) {}
  // A message is about to go through the UserInterface while the recording runs: a front end that
  // draws a line of counters clears it first.
  virtual void BeforeMessage() {}
};

struct RecordRequest {
  std::int64_t at = 0;          // the counter position the recording starts at
  std::int64_t maxFrames = -1;  // stop after this many frames; -1 until the Stop key
  std::string deviceName = "default";
  // The ring between the device and the disk, in seconds of sound.
  double ringSeconds = 10.0;
  // Playback inside the recorder: the play device, opened at the Play key in the file's format (none:
  // the Play key says "No playing device available."), and its name for the messages.
  SoundDevice* playDevice = nullptr;
  std::string playDeviceName = "default";
};

struct RecordOutcome {
  RunStatus status = RunStatus::Done;  // Done, DiskFull, OutOfMemory or Failed (reason reported)
  std::int64_t recorded = 0;
  std::int64_t position = 0;
  std::int64_t length = 0;
  int overruns = 0;
};

// The file is open for writing with its format set; recording goes in at request.at (the file grows
// only when it passes the end).
RecordOutcome Record(SoundDevice& device, WaveFile& file, const RecordRequest& request,
                     const Settings& settings, UserInterface& ui, RecordControl* control = nullptr,
                     RecordObserver* observer = nullptr);

// Play back is refused when fewer frames than this are left after the play counter.
inline constexpr std::int64_t kPlayBackMinimumFrames = 100;

// Level-meter step of a peak given as a fraction of full scale: 11 at full scale, one step less per
// 3 dB below it (11 from full scale down to -3 dB), 0 for silence and anything more than 33 dB down.
int MeterStep(double peakFraction);

// The counters' texts.
// "Recorded:" "%10ld bytes (%3ld:%1ld%1ld)": bytes, then minutes, tens of seconds, seconds.
std::string RecordedText(std::int64_t lengthFrames, int blockAlign, int samplesPerSec);
// "Counter:" "hh:mm:ss" of the position, one frame less when the position is at the end.
std::string CounterText(std::int64_t position, std::int64_t length, int samplesPerSec);
// "Free disk space:" the bytes and the recording time they allow at the format.
std::string FreeSpaceText(std::int64_t freeBytes, int blockAlign, int samplesPerSec);

// Free bytes on the disk that holds the path (a file or folder); -1 when unknown.
std::int64_t FreeDiskBytes(const std::string& path);

}  // namespace velt
