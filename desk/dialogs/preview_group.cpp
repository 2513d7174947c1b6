/*
 * Gives tool dialogs a preview. It can play a stretch of the source around the cursor, or run the
 * dialog's tool on that stretch into a private temporary folder and play the result. The result
 * file is kept and replayed until a changed value, an edit of the time field or the group's
 * destruction makes Discard delete it. All playing goes through one replaceable PreviewPlayer. By
 * default that is PlayThroughDevice, which plays on the settings' device while an application-wide
 * event filter lets Escape stop it.
 */
#include "desk/dialogs/preview_group.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/alsa_device.h"
#include "audio/play_range.h"
#include "core/file_copy.h"
#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "desk/tool_dialog.h"
#include "run/run_texts.h"
#include "shell/audio_device_choice.h"
#include "shell/settings_startup.h"

namespace velt::desk {

namespace {

// A function-local static, made on first use; SetPreviewPlayer replaces it for every later
// preview.
PreviewPlayer& Player() {
  static PreviewPlayer player = PlayThroughDevice;
  return player;
}

// Keeps the window responsive while the sound plays; Escape stops it.
class EscapeStops final : public QObject, public PlayControl {
 public:
  EscapeStops() { qApp->installEventFilter(this); }
  ~EscapeStops() override { qApp->removeEventFilter(this); }
  // Runs pending Qt events so the window keeps drawing and the filter can see Escape. stop_ is
  // checked before and after, so an Escape caught during processEvents stops the play on this same
  // poll.
  PlayKey Poll() override {
    if (stop_) return PlayKey::Stop;
    QApplication::processEvents();
    return stop_ ? PlayKey::Stop : PlayKey::None;
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      stop_ = true;
      // The Escape is consumed, so it does not also reach the dialog.
      return true;
    }
    return false;
  }

 private:
  bool stop_ = false;
};

}  // namespace

void SetPreviewPlayer(PreviewPlayer player) {
  // An empty player restores the default, so Player() is never left empty.
  Player() = player ? std::move(player) : PreviewPlayer(PlayThroughDevice);
}

void PlayPreview(const std::string& path, std::int64_t first, std::int64_t last, UserInterface& ui) {
  Player()(path, first, last, ui);
}

void PlayThroughDevice(const std::string& path, std::int64_t first, std::int64_t last, UserInterface& ui) {
  const Settings settings = shell::LoadSettings(ui);
  WaveFile file(&ui);
  if (!file.Open(path, kOpenRead)) return;
  const auto device = shell::ChooseDevice({}, settings.playDevice, StreamDirection::Playback, ui);
  if (!device) return;
  PlayRequest request;
  // first and last are inclusive frame numbers, and the cursor starts at first.
  request.first = request.cursor = first;
  request.last = last;
  request.ownFile = false;
  request.deviceName = *device;
  AlsaDevice sound(*device, StreamDirection::Playback);
  // The filter is installed only while PlayRange runs and is removed when control goes out of
  // scope.
  EscapeStops control;
  PlayRange(sound, file, request, settings, ui, &control);
}

PreviewGroup::PreviewGroup(ToolDialog& dialog, const DeskTarget& target, UserInterface& ui)
    : QGroupBox(&dialog), dialog_(dialog), target_(target), ui_(ui) {
  auto* layout = new QHBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Local processing time (in seconds):"), this);
  seconds_ = new QLineEdit(this);
  seconds_->setObjectName(QStringLiteral("local-time"));
  seconds_->setMaximumWidth(70);
  label->setBuddy(seconds_);
  // The field starts from the settings' local processing time; edits change only this field.
  seconds_->setText(QString::number(static_cast<double>(shell::LoadSettings(ui_).localProcessingTime)));
  playSource_ = new QPushButton(QStringLiteral("Play &source"), this);
  playResult_ = new QPushButton(QStringLiteral("Play &result"), this);
  for (QPushButton* button : {playSource_, playResult_})
    button->setAutoDefault(false);
  layout->addWidget(label);
  layout->addWidget(seconds_);
  layout->addStretch();
  layout->addWidget(playSource_);
  layout->addWidget(playResult_);
  connect(playSource_, &QPushButton::clicked, this, &PreviewGroup::PlaySource);
  connect(playResult_, &QPushButton::clicked, this, &PreviewGroup::PlayResult);
  // A new time or new dialog values make a kept result stale; deleting it makes the next Play
  // result run again.
  connect(seconds_, &QLineEdit::textEdited, this, &PreviewGroup::Discard);
  dialog_.OnValuesChanged([this] { Discard(); });
}

// std::filesystem::remove deletes only an empty directory, so the folder goes only once the run's
// files are gone.
PreviewGroup::~PreviewGroup() {
  Discard();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(folder_, ignored);
    ForgetTemporary(folder_);
  }
}

void PreviewGroup::UseExcerpt(std::int64_t before, std::int64_t after) {
  excerpt_ = true;
  before_ = before;
  after_ = after;
}

std::optional<Stretch> PreviewGroup::LocalStretch() {
  bool number = false;
  // Text that is not a number is passed as 0 seconds.
  const double seconds = seconds_->text().trimmed().toDouble(&number);
  WaveFile source(&ui_);
  if (!source.Open(target_.source, kOpenRead)) return std::nullopt;
  return PreviewStretch(target_.cursor, number ? seconds : 0.0, source.Header().samplesPerSec,
                        source.GetLength(), ui_);
}

void PreviewGroup::PlaySource() {
  const auto stretch = LocalStretch();
  if (!stretch) return;
  // A stretch's end is exclusive, so the last frame played is end - 1.
  Player()(target_.source, stretch->start, stretch->end - 1, ui_);
}

void PreviewGroup::PlayResult() {
  // The tool runs only when no result is kept; otherwise the kept file is replayed.
  if (result_.empty()) {
    if (!dialog_.CheckValues()) return;
    const auto stretch = LocalStretch();
    if (!stretch) return;
    if (folder_.empty()) {
      // A folder of its own (mode 0700): nothing planted in the temporary folder can redirect the result.
      folder_ = TemporaryFolder::Standard().CreateFolder();
      if (folder_.empty()) {
        ui_.Error("No temporary folder can be made in " + TemporaryFolder::Standard().Path() + " (" +
                  std::strerror(errno) + ").");
        return;
      }
      RegisterTemporary(folder_, TemporaryKind::Folder);
    }
    DeskRun run;
    run.toolKey = dialog_.ToolKey();
    run.values = dialog_.Values();
    run.request.offerRegistration = false;
    run.request.replaceNamed = true;
    run.request.destination = folder_ + "/preview.wav";
    // made[0] is the result; any later entries are run inputs, deleted after the run.
    std::vector<std::string> made = {run.request.destination};
    std::int64_t first = 0, last = stretch->end - stretch->start - 1;
    if (excerpt_) {
      // The stretch with the context a range run would read around it, as a soundfile of its own.
      WaveFile source(&ui_), excerpt(&ui_);
      if (!source.Open(target_.source, kOpenRead)) return;
      // The excerpt is clamped to the file. For example, stretch 100..600 with before 500 and
      // after 200 in a 700-frame file gives from 0 and to 700, so the stretch is frames 100 to 599
      // of the excerpt.
      const std::int64_t from = std::max<std::int64_t>(0, stretch->start - before_);
      const std::int64_t to = std::min(source.GetLength(), stretch->end + after_);
      run.request.source = folder_ + "/excerpt.wav";
      run.request.detection = folder_ + "/preview.det";
      made.push_back(run.request.source);
      made.push_back(run.request.detection);
      for (const std::string& path : made)
        RegisterTemporary(path);
      // The excerpt takes the source's format, and anything short of to - from copied frames
      // abandons the preview.
      if (!excerpt.Open(run.request.source, kOpenCreateReadWrite) ||
          !excerpt.SetHeader(EmptyLike(source.Header())) ||
          CopyFrames(source, excerpt, from, to) != to - from || !excerpt.FlushHeader() || !excerpt.Close()) {
        return;
      }
      first = stretch->start - from;
      last = stretch->end - 1 - from;
    } else {
      run.request.source = target_.source;
      run.request.stretch = RunRange{stretch->start, stretch->end};
      // Only the result is registered here; the source is the user's own file.
      RegisterTemporary(run.request.destination);
    }
    const auto outcome = RunDeskRequest(&dialog_, ui_, run);
    // Only the result stays; an excerpt's detection file and the excerpt are the run's.
    for (std::size_t i = 1; i < made.size(); ++i) {
      std::error_code ignored;
      std::filesystem::remove(made[i], ignored);
      ForgetTemporary(made[i]);
    }
    // A run that failed or did not end Done leaves no result, so the next click runs the tool
    // again.
    if (!outcome || outcome->end != SessionEnd::Done) {
      std::error_code ignored;
      std::filesystem::remove(run.request.destination, ignored);
      ForgetTemporary(run.request.destination);
      return;
    }
    // The frames are relative to the result file, which holds only the stretch or the excerpt.
    resultFirst_ = first;
    resultLast_ = last;
    result_ = run.request.destination;
  }
  Player()(result_, resultFirst_, resultLast_, ui_);
}

void PreviewGroup::Discard() {
  if (result_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(result_, ignored);
  ForgetTemporary(result_);
  result_.clear();
}

}  // namespace velt::desk
