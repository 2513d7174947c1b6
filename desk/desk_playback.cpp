/*
 * Runs PlayRange on a worker thread of its own for each play. Start makes the device on the
 * calling thread, clears the key queue and starts a thread that opens its own WaveFiles from
 * copies of the path, request and settings. Keys travel to the worker through a mutex-guarded
 * deque that Worker::Poll drains. Cursor, marker, switch, loop and end travel back as queued calls
 * that emit the DeskPlayback signals on that object's thread. The play's messages are collected on
 * the worker and replayed through the caller's UserInterface by the last queued call, which also
 * clears playing_.
 */
#include "desk/desk_playback.h"

#include <string>
#include <utility>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/audio_texts.h"
#include "core/buffered_file.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "shell/audio_device_choice.h"

namespace velt::desk {
namespace {

// Gathers what the play says on the worker, for the GUI thread to show afterwards.
class CollectingUserInterface final : public UserInterface {
 public:
  struct Message {
    enum class Kind { Error, Information, Warning } kind;
    std::string text;
  };
  void Error(std::string_view text) override {
    messages.push_back({Message::Kind::Error, std::string(text)});
  }
  void Information(std::string_view text) override {
    messages.push_back({Message::Kind::Information, std::string(text)});
  }
  void Warning(std::string_view text) override {
    messages.push_back({Message::Kind::Warning, std::string(text)});
  }
  // The worker never waits on a question: it takes the question's safe choice at once, and it
  // declines text questions.
  int Ask(const Question& question) override { return question.safeChoice; }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  void ShowThrough(UserInterface& ui) const {
    for (const Message& m : messages) {
      switch (m.kind) {
        case Message::Kind::Error:
          ui.Error(m.text);
          break;
        case Message::Kind::Information:
          ui.Information(m.text);
          break;
        case Message::Kind::Warning:
          ui.Warning(m.text);
          break;
      }
    }
  }
  std::vector<Message> messages;
};

}  // namespace

class DeskPlayback::Worker final : public PlayControl, public PlayObserver {
 public:
  explicit Worker(DeskPlayback& owner) : owner_(owner) {}

  // Takes the oldest pressed key under keysMutex_, so keys reach the play in the order Press
  // queued them; returns None while the queue is empty.
  PlayKey Poll() override {
    std::lock_guard<std::mutex> lock(owner_.keysMutex_);
    if (owner_.keys_.empty()) return PlayKey::None;
    const PlayKey key = owner_.keys_.front();
    owner_.keys_.pop_front();
    return key;
  }
  void Cursor(std::int64_t position) override {
    Post([position](DeskPlayback& p) { emit p.cursorMoved(position); });
  }
  void MarkerPlaced(std::int64_t position) override {
    Post([position](DeskPlayback& p) { emit p.markerPlaced(position); });
  }
  void Switched(int heard) override {
    Post([heard](DeskPlayback& p) { emit p.switched(heard); });
  }
  void Looped() override {
    Post([](DeskPlayback& p) { emit p.looped(); });
  }

  // Queues f on the thread of the DeskPlayback object. The lambda copies the owner pointer and f,
  // not the Worker, so it can still run after the Worker on the worker thread's stack is gone.
  template <typename F>
  void Post(F f) {
    DeskPlayback* owner = &owner_;
    QMetaObject::invokeMethod(
        owner, [owner, f] { f(*owner); }, Qt::QueuedConnection);
  }

 private:
  DeskPlayback& owner_;
};

// Checks in this order: a missing window, then either file failing to open (opened quietly, so
// that step shows no message of its own), then a format mismatch.
const char* PlayMixRefusal(bool bothWindows, const std::string& source, const std::string& destination) {
  if (!bothWindows) return text::kIndicateMixFiles;
  SilentUserInterface quiet;
  WaveFile a(&quiet);
  WaveFile b(&quiet);
  if (!a.Open(source, kOpenRead) || !b.Open(destination, kOpenRead)) return text::kIndicateMixFiles;
  if (b.GetLength() > 0 && !a.Header().SameFormat(b.Header())) return text::kNotCompatible;
  return nullptr;
}

// The device index is copied into the factory, so later changes to settings do not affect a
// factory already made. The device is chosen anew, through the given ui, each time the factory is
// called.
DeviceFactory SystemPlayDevice(const Settings& settings) {
  const int index = settings.playDevice;
  return [index](UserInterface& ui) -> std::unique_ptr<SoundDevice> {
    const std::optional<std::string> name = shell::ChooseDevice({}, index, StreamDirection::Playback, ui);
    if (!name) return nullptr;
    return std::make_unique<AlsaDevice>(*name, StreamDirection::Playback);
  };
}

DeskPlayback::DeskPlayback(DeviceFactory devices, QObject* parent)
    : QObject(parent), devices_(std::move(devices)) {
  qRegisterMetaType<velt::PlayOutcome>();
}

DeskPlayback::~DeskPlayback() {
  Press(PlayKey::Stop);
  WaitForWorker();
}

bool DeskPlayback::Start(const std::string& path, PlayRequest request, const std::string& mixPath,
                         const Settings& settings, UserInterface& ui) {
  // Only the final queued call clears playing_. A play whose thread has finished but whose end has
  // not yet been delivered still refuses a new Start.
  if (playing_.load()) return false;
  // Joins the previous thread before thread_ is assigned again; assigning over a joinable
  // std::thread calls std::terminate.
  WaitForWorker();
  std::unique_ptr<SoundDevice> device = devices_ ? devices_(ui) : nullptr;
  if (!device) return false;
  {
    std::lock_guard<std::mutex> lock(keysMutex_);
    keys_.clear();
  }
  playing_.store(true);
  UserInterface* shown = &ui;
  thread_ =
      std::thread([this, path, request, mixPath, settings, shown, device = std::move(device)]() mutable {
        auto collected = std::make_shared<CollectingUserInterface>();
        Worker worker(*this);
        PlayOutcome outcome;
        outcome.end = PlayEnd::Failed;
        outcome.cursor = request.cursor;
        WaveFile file(collected.get());
        WaveFile other(collected.get());
        bool ok = file.Open(path, kOpenRead);
        if (ok && !mixPath.empty()) {
          ok = other.Open(mixPath, kOpenRead);
          // If the mix file failed to open, ok is false and PlayRange is not called, even though
          // mixWith is set.
          request.mixWith = &other;
        }
        if (ok) outcome = PlayRange(*device, file, request, settings, *collected, &worker, &worker);
        file.Close();
        other.Close();
        // Files and device are released on the worker before the end is posted, so finished
        // arrives only after the device has been let go.
        device.reset();
        // The shared_ptr keeps the collected messages alive in the queued copy after the worker's
        // frame has ended; shown is dereferenced only there, on the owner's thread.
        worker.Post([collected, shown, outcome](DeskPlayback& p) {
          collected->ShowThrough(*shown);
          p.playing_.store(false);
          emit p.finished(outcome);
        });
      });
  return true;
}

void DeskPlayback::Press(PlayKey key) {
  if (!playing_.load()) return;
  std::lock_guard<std::mutex> lock(keysMutex_);
  keys_.push_back(key);
}

void DeskPlayback::WaitForWorker() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace velt::desk
