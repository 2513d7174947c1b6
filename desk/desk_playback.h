// Playing from a soundfile window: PlayRange on a worker thread of its own, so that the window keeps
// drawing while the sound plays, with the cursor posted back to the GUI thread.
//
// The worker opens its own WaveFile of the soundfile (and of the other soundfile in Play mix): a
// window's file object is never shared between threads. Keys reach the play through Press from the
// GUI thread; the cursor (the frame being heard: frames handed over minus the device's delay),
// markers placed with Enter, Play mix switches and the end arrive as queued signals. Messages of the
// play are collected on the worker and shown through the window's UserInterface once it ended.
#pragma once

#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/play_range.h"
#include "audio/sound_device.h"
#include "settings/settings.h"

namespace velt {
class UserInterface;
}

namespace velt::desk {

// Makes the sound device a play goes to; nullptr (with the message shown) when there is none.
using DeviceFactory = std::function<std::unique_ptr<SoundDevice>(UserInterface& ui)>;

// The system's play device: the settings' device in the system's list.
DeviceFactory SystemPlayDevice(const Settings& settings);

// Play mix: nullptr when both windows are there and their formats agree (an empty destination agrees
// with anything); otherwise the system's text to show.
const char* PlayMixRefusal(bool bothWindows, const std::string& source, const std::string& destination);

class DeskPlayback : public QObject {
  Q_OBJECT

 public:
  explicit DeskPlayback(DeviceFactory devices, QObject* parent = nullptr);
  // Stops a play under way and waits for it.
  ~DeskPlayback() override;

  // Starts playing request on the soundfile at path (mixPath: the second soundfile of Play mix, or
  // empty). False when a play is already under way or no device could be had.
  bool Start(const std::string& path, PlayRequest request, const std::string& mixPath,
             const Settings& settings, UserInterface& ui);
  bool IsPlaying() const { return playing_.load(); }
  // A key for the play under way; ignored when nothing plays.
  void Press(PlayKey key);
  // Blocks the caller until the worker has ended (its signals are then still to be delivered).
  void WaitForWorker();

 signals:
  void cursorMoved(qint64 frame);
  void markerPlaced(qint64 frame);
  void switched(int heard);
  void looped();
  // The play ended; outcome as PlayRange returned it.
  void finished(velt::PlayOutcome outcome);

 private:
  class Worker;
  DeviceFactory devices_;
  std::atomic<bool> playing_{false};
  std::mutex keysMutex_;
  std::deque<PlayKey> keys_;
  std::thread thread_;
};

}  // namespace velt::desk

Q_DECLARE_METATYPE(velt::PlayOutcome)
