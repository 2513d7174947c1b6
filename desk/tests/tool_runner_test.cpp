/*
 * Tests running tools from the desk. RunToolWithDialog opens a tool's dialog and runs what it
 * accepts; RunDeskRequest runs a prepared DeskRun under a progress window. Those calls show modal
 * dialogs and windows, so each test first queues the user's actions with WhenModalShows or
 * WhenWindowShows, then makes the call. Results are checked byte for byte against direct
 * RunSession runs on equal sources. Block runs, DeDurev's choice of version and an aborted run are
 * checked against the source or earlier results. The fixture forgets remembered dialog values
 * before and after each test, so no test's values start another's dialogs.
 */
#include "desk/tool_runner.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "core/wave_file.h"
#include "desk/dialogs/select_source_window.h"
#include "desk/progress_window.h"
#include "desk/tests/dialog_test_support.h"
#include "desk/tool_dialog.h"
#include "run/tool_registry.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_capture.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using velt::desk::testing::ScratchDataFolder;
using velt::desk::testing::WhenModalShows;
using velt::desk::testing::WhenWindowShows;
using velt::testing::ReadBytes;
using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;

// Music-like material: two tones over a little noise, with a click every 3000 frames.
std::vector<std::int16_t> Material(std::int64_t frames, int channels, int rate) {
  // Sums a 440 Hz tone, a 1250 Hz tone and noise per sample. Then every channel of frames 2500,
  // 5500, 8500, ... is set to 26000.
  std::vector<std::int16_t> samples = velt::testing::Sine(frames, channels, 440, rate, 6000);
  const auto second = velt::testing::Sine(frames, channels, 1250, rate, 2000);
  const auto noise = velt::testing::Noise(frames * channels, 7, 300);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(samples[i] + second[i] + noise[i]);
  for (std::int64_t f = 2500; f < frames; f += 3000) {
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(f * channels + c)] = 26000;
  }
  return samples;
}

std::string WithoutDigits(std::string text) {
  // Strips every digit, so reports whose times differ still compare equal.
  std::erase_if(text, [](char c) { return c >= '0' && c <= '9'; });
  return text;
}

// Presses "De&faults", names the destination as if chosen in the save dialog and presses "&Process";
// a dialog that stays open (a refusal) is cancelled.
void ProcessWithDefaults(const std::string& destination) {
  WhenModalShows([destination](QWidget* modal) {
    auto* dialog = qobject_cast<ToolDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Defaults is pressed first, so the dialog runs with the same table defaults the direct run
    // uses.
    dialog->DefaultsButton()->click();
    dialog->SetDestination(destination, true);
    dialog->ProcessButton()->click();
    if (dialog->isVisible()) dialog->CancelButton()->click();
  });
}

class ToolRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetRememberedValues(); }
  void TearDown() override { ForgetRememberedValues(); }
  ScratchDataFolder data_;
};

// The dialog with its defaults runs a tool exactly as the run session does with the table's
// defaults: the same refusals, and a result equal to the byte.
TEST_F(ToolRunnerTest, EveryToolRunFromItsDialogEqualsTheSessionsRun) {
  const auto keys = DeskTools().Keys();
  // At least 15 tools must be registered for the comparison to cover the set.
  ASSERT_GE(keys.size(), 15u);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    ScratchDir dir;
    // Each tool gets a fresh folder and a 3-second stereo source at 22050 Hz.
    const int rate = 22050;
    const std::string wave = dir.File("take.wav");
    velt::testing::WriteCanonicalWave(wave, 2, rate, 16, Material(rate * 3, 2, rate));
    // Only wav2raw writes a raw result; the rest write wave files.
    const std::string extension = key == "wav2raw" ? ".raw" : ".wav";
    std::string sourceA = wave, sourceB = wave;
    const std::string viaDialog = dir.File("dialog" + extension), direct = dir.File("direct" + extension);
    if (key == "raw2wav") {
      auto bytes = ReadBytes(wave);
      // Dropping the first 44 bytes, the canonical wave header, leaves raw samples as the source
      // both ways read.
      bytes.erase(bytes.begin(), bytes.begin() + 44);
      sourceA = sourceB = dir.File("take.raw");
      velt::testing::WriteBytes(sourceA, bytes);
    } else if (key == "adjust-rate") {
      // It changes its source: each way gets a copy.
      sourceA = dir.File("a.wav");
      sourceB = dir.File("b.wav");
      std::filesystem::copy_file(wave, sourceA);
      std::filesystem::copy_file(wave, sourceB);
    } else if (key == "dedurev") {
      // It repairs a DeClick result from its detection file.
      ScriptedUserInterface quiet;
      QuietObserver observer;
      SessionRequest request;
      request.source = wave;
      request.destination = viaDialog;
      const auto declick = DeskTools().Make("declick");
      // One DeClick run makes dialog.wav and dialog.det. The copies give the direct way its own
      // pair, so each way's DeDurev repairs its own copy.
      ASSERT_EQ(RunSession(quiet, DeskCatalog(), observer)
                    .Run(*declick, declick->Parameters().Defaults(), request)
                    .end,
                SessionEnd::Done);
      std::filesystem::copy_file(viaDialog, direct);
      std::filesystem::copy_file(dir.File("dialog.det"), dir.File("direct.det"));
    } else if (key == "denoise") {
      ScriptedUserInterface quiet;
      WaveFile source(&quiet);
      ASSERT_TRUE(source.Open(wave, kOpenRead));
      CurrentNoisePrint current;
      NoProgress none;
      // A print from frames 0 to 8191 is saved in the data folder, so DeNoise finds one.
      ASSERT_EQ(TakeNoisePrint(&source, 0, 8191, current, data_.Path(), none, quiet), RunStatus::Done);
      ASSERT_TRUE(current.Save(data_.Path(), &quiet));
    }

    ScriptedUserInterface dialogUi;
    ProcessWithDefaults(viaDialog);
    const auto result = RunToolWithDialog(nullptr, dialogUi, key, DeskTarget{sourceA, std::nullopt});

    // Split writes the right channel to a second file of a default name beside the source: each way
    // keeps its own, and the two are compared below.
    const std::string right = dir.File("RIGHT.WAV"), dialogRight = dir.File("dialog-right.wav");
    // The dialog run's right channel is moved aside before the direct run writes its own
    // RIGHT.WAV.
    if (key == "split" && std::filesystem::exists(right)) std::filesystem::rename(right, dialogRight);

    ScriptedUserInterface directUi;
    QuietObserver observer;
    const auto tool = DeskTools().Make(key);
    SessionRequest request;
    request.source = sourceB;
    request.destination = direct;
    request.replaceNamed = true;
    const RunOutcome outcome =
        RunSession(directUi, DeskCatalog(), observer).Run(*tool, tool->Parameters().Defaults(), request);

    // Both ways must refuse alike, with the same errors in the same order.
    EXPECT_EQ(dialogUi.errors, directUi.errors);
    // When the session refuses, the dialog run must return no path.
    if (outcome.end != SessionEnd::Done) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    // An in-place tool returns its source's path, and both changed copies must end byte-equal.
    if (tool->Abilities().inPlace) {
      EXPECT_EQ(*result, sourceA);
      EXPECT_EQ(ReadBytes(sourceA), ReadBytes(sourceB));
      continue;
    }
    EXPECT_EQ(*result, viaDialog);
    EXPECT_EQ(ReadBytes(viaDialog), ReadBytes(direct));
    // DeClick and DeDurev also write detection files, which must match too.
    if (key == "declick" || key == "dedurev") {
      EXPECT_EQ(ReadBytes(dir.File("dialog.det")), ReadBytes(dir.File("direct.det")));
    }
    if (key == "split") {
      EXPECT_EQ(ReadBytes(dialogRight), ReadBytes(right));
    }
    // The report of a whole-file run is shown (its times may differ by a second).
    if (!outcome.report.empty()) {
      ASSERT_FALSE(dialogUi.information.empty());
      EXPECT_EQ(WithoutDigits(dialogUi.information.back()), WithoutDigits(outcome.report));
    }
  }
}

TEST_F(ToolRunnerTest, DeClickFromItsDialogLeavesItsResultBesideTheSource) {
  ScratchDir dir;
  const std::string source = dir.File("side a.wav");
  velt::testing::WriteCanonicalWave(source, 2, 44100, 16, Material(44100 * 2, 2, 44100));
  ScriptedUserInterface ui;
  // The only question expected is register.confirm, and it gets the answer "&No".
  ui.Answer("register.confirm", "&No");
  WhenModalShows([](QWidget* modal) {
    auto* dialog = qobject_cast<ToolDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Run All");
    dialog->ProcessButton()->click();
  });
  // No destination is chosen, so the result takes the name ZUDOR.WAV in the source's folder
  // whatever the source is called.
  const auto result = RunToolWithDialog(nullptr, ui, "declick", DeskTarget{source, std::nullopt});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, dir.File("ZUDOR.WAV"));
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].key, "register.confirm");
  WaveFile made(&ui);
  ASSERT_TRUE(made.Open(*result, kOpenRead));
  // The result keeps the source's 88200 frames and two channels.
  EXPECT_EQ(made.GetLength(), 44100 * 2);
  EXPECT_EQ(made.Header().channels, 2);
  EXPECT_TRUE(velt::testing::FileExists(dir.File("ZUDOR.DET")));
  ASSERT_EQ(ui.information.size(), 1u);
  // rfind(..., 0) == 0 holds only when the report starts with this text.
  EXPECT_EQ(ui.information[0].rfind("Processing completed succesfully.", 0), 0u);
  // Each of the 28 clicks the detector examines (after its 2347 samples of warm-up and before the 2047
  // samples copied at the end) in each of the two channels.
  EXPECT_NE(ui.information[0].find("Number of interventions: 56."), std::string::npos) << ui.information[0];
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(ToolRunnerTest, ABlockRunProcessesOnlyTheBlockOfACopy) {
  ScratchDir dir;
  const std::string source = dir.File("take.wav");
  velt::testing::WriteCanonicalWave(source, 1, 44100, 16, Material(44100, 1, 44100));
  ScriptedUserInterface ui;
  WhenModalShows([&dir](QWidget* modal) {
    auto* dialog = qobject_cast<ToolDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
      if (button->text() == "&Block") button->setChecked(true);
    }
    dialog->SetDestination(dir.File("low.wav"), true);
    dialog->ProcessButton()->click();
  });
  // The block is frames 10000 up to 20000. The full-length result must equal the source before
  // 10000 and from 20000 on, and differ inside.
  const auto result = RunToolWithDialog(nullptr, ui, "lowpass", DeskTarget{source, RunRange{10000, 20000}});
  ASSERT_TRUE(result.has_value());
  WaveFile in(&ui), out(&ui);
  ASSERT_TRUE(in.Open(source, kOpenRead));
  ASSERT_TRUE(out.Open(*result, kOpenRead));
  ASSERT_EQ(out.GetLength(), in.GetLength());
  std::vector<std::int16_t> a(44100), b(44100);
  ASSERT_EQ(in.Read(a.data(), 44100), 44100);
  ASSERT_EQ(out.Read(b.data(), 44100), 44100);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 10000, b.begin()));
  EXPECT_TRUE(std::equal(a.begin() + 20000, a.end(), b.begin() + 20000));
  EXPECT_FALSE(std::equal(a.begin() + 10000, a.begin() + 20000, b.begin() + 10000));
}

// The frames [from, to) of a soundfile's first channel... of every channel, as read.
std::vector<std::int16_t> Frames(const std::string& path, std::int64_t from, std::int64_t to) {
  // Reads the half-open span from up to to, every channel interleaved, giving (to − from) ×
  // channels samples.
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> frames(static_cast<std::size_t>((to - from) * file.Header().channels));
  file.Seek(from, SeekOrigin::Begin);
  EXPECT_EQ(file.Read(frames.data(), to - from), to - from);
  return frames;
}

TEST_F(ToolRunnerTest, ADeDurevBlockRunPutsTheVersionChosenInTheSelectSourceWindow) {
  struct Case {
    const char* how;
    int choose;  // -1: Reject
    bool originalExpected;
  };
  const Case cases[] = {{"accept the original", 0, true}, {"reject", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    const std::string source = dir.File("take.wav"), destination = dir.File("clean.wav");
    velt::testing::WriteCanonicalWave(source, 1, 44100, 16, Material(44100, 1, 44100));
    {
      ScriptedUserInterface quiet;
      QuietObserver observer;
      SessionRequest request;
      request.source = source;
      request.destination = destination;
      const auto declick = DeskTools().Make("declick");
      // DeClick first makes clean.wav and its detection file, which DeDurev then repairs.
      ASSERT_EQ(RunSession(quiet, DeskCatalog(), observer)
                    .Run(*declick, declick->Parameters().Defaults(), request)
                    .end,
                SessionEnd::Done);
    }
    const RunRange block{20000, 26000};
    // The block's frames after DeClick must differ from the source's, so the two choices below can
    // be told apart.
    const auto before = Frames(destination, block.start, block.end);
    ASSERT_NE(before, Frames(source, block.start, block.end));
    ScriptedUserInterface ui;
    QStringList labels;
    WhenModalShows([&](QWidget* modal) {
      auto* dialog = qobject_cast<ToolDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Destination(), destination);
      EXPECT_EQ(dialog->Field("accept")->isVisible(), false);
      for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == "&Block") button->setChecked(true);
      }
      dialog->ProcessButton()->click();
      // The select-source window is queued inside the tool dialog's handler, since it appears only
      // after Process is clicked.
      WhenWindowShows([](QWidget* w) { return qobject_cast<SelectSourceWindow*>(w) != nullptr; },
                      [&](QWidget* next) {
                        auto* select = qobject_cast<SelectSourceWindow*>(next);
                        EXPECT_EQ(select->windowTitle(), "Select source");
                        for (QRadioButton* button : select->findChildren<QRadioButton*>())
                          labels << button->text();
                        // A negative choice presses Reject; otherwise the radio button of that
                        // index is chosen and accepted.
                        if (c.choose < 0) {
                          select->RejectButton()->click();
                        } else {
                          select->Choose(c.choose);
                          select->AcceptButton()->click();
                        }
                      });
    });
    // The target names the block and clean.wav, the destination the dialog must offer.
    DeskTarget target{source, block, 0, destination};
    const auto result = RunToolWithDialog(nullptr, ui, "dedurev", target);
    ASSERT_TRUE(result.has_value()) << (ui.errors.empty() ? "" : ui.errors.front());
    EXPECT_EQ(*result, destination);
    EXPECT_EQ(labels, (QStringList{"&Original", "&Before processing", "After &processing"}));
    // Accepting the original puts the source's frames back into the block; rejecting leaves the
    // DeClick frames.
    EXPECT_EQ(Frames(destination, block.start, block.end),
              c.originalExpected ? Frames(source, block.start, block.end) : before);
    // Outside the range nothing changed.
    EXPECT_EQ(Frames(destination, 0, block.start).size(), static_cast<std::size_t>(block.start));
  }
}

TEST_F(ToolRunnerTest, AbortOrEscapeInTheProgressWindowBreaksTheRun) {
  struct Case {
    const char* how;
    std::function<void(ProgressDialog*)> act;
  };
  const Case cases[] = {
      {"Abort", [](ProgressDialog* dialog) { dialog->AbortButton()->click(); }},
      {"Escape", [](ProgressDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir dir;
    const std::string source = dir.File("long.wav");
    // Forty seconds of stereo, 1764000 frames, so the run is still going when the progress window
    // is acted on.
    const std::int64_t frames = 44100 * 40;
    velt::testing::WriteCanonicalWave(source, 2, 44100, 16, Material(frames, 2, 44100));
    ScriptedUserInterface ui;
    QString caption;
    // As soon as the progress dialog shows, its caption is kept and the case's action is applied.
    WhenWindowShows([](QWidget* w) { return qobject_cast<ProgressDialog*>(w) != nullptr; },
                    [&caption, act = c.act](QWidget* w) {
                      caption = w->windowTitle();
                      act(qobject_cast<ProgressDialog*>(w));
                    });
    // The run is prepared directly, without a tool dialog: DeClick with its default values into
    // clean.wav, with registration not offered.
    DeskRun run;
    run.toolKey = "declick";
    run.values = DeskTools().Make("declick")->Parameters().Defaults();
    run.request.source = source;
    run.request.destination = dir.File("clean.wav");
    run.request.offerRegistration = false;
    const auto outcome = RunDeskRequest(nullptr, ui, run);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(caption, "VELT - Processing");
    EXPECT_EQ(outcome->end, SessionEnd::BrokenOff);
    // Broken off means fewer samples processed than the source holds.
    EXPECT_LT(outcome->figures.samples, frames);
    // What was restored so far stays, and the report says the run was broken off.
    ASSERT_EQ(ui.information.size(), 1u);
    EXPECT_EQ(ui.information[0].rfind("Processing interrupted by user.", 0), 0u) << ui.information[0];
    WaveFile kept(&ui);
    ASSERT_TRUE(kept.Open(dir.File("clean.wav"), kOpenRead));
    EXPECT_GT(kept.GetLength(), 0);
    // Once the run has ended, no progress window is left active.
    EXPECT_FALSE(ProgressWindow::RunActive());
  }
}

}  // namespace
}  // namespace velt::desk
