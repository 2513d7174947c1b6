/*
 * Tests the parts added to tool dialogs beyond their parameter fields: the filter response plot,
 * the equalizer's sliders, the preview group and the DeClick test run. It also covers the noise
 * print dialog and DeNoise's wait for a print. Results are checked against the same work done
 * another way. The plot is compared with measured filtering, and a preview with a RunSession run
 * over the same stretch or range. Playback goes through the player set by SetPreviewPlayer, which
 * tests replace with a lambda that records what would be played; TearDown empties it again.
 */
#include "desk/dialogs/tool_parts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "core/wave_file.h"
#include "desk/dialogs/noiseprint_dialog.h"
#include "desk/dialogs/preview_group.h"
#include "desk/response_plot.h"
#include "desk/tests/dialog_test_support.h"
#include "desk/tool_dialog.h"
#include "desk/tool_runner.h"
#include "run/tool_registry.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"
#include "toolbox/filter_engine.h"

namespace velt::desk {
namespace {

using velt::desk::testing::ScratchDataFolder;
using velt::testing::ReadBytes;
using velt::testing::ScratchDir;
using velt::testing::ScriptedUserInterface;

// The level in dB that the engine's own filter gives a steady sine, measured over the middle of a
// long tone (forward, and for linear phase backward over the result, as a run does).
double MeasuredDb(const FilterSettings& settings, int rate, double hertz) {
  // Four seconds of a sine of amplitude 1000 at the given frequency; at 44100 Hz that is 176400
  // frames.
  const std::int64_t frames = rate * 4;
  std::vector<float> x(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i)
    x[static_cast<std::size_t>(i)] = static_cast<float>(1000.0 * std::sin(kTwoPi * hertz * i / rate));
  std::vector<float> y = x;
  ChannelFilters filters(settings, rate, 1);
  filters.Filter(y.data(), frames, Direction::Forward);
  if (settings.linearPhase) {
    // Reset clears the state the forward pass left, so the backward pass starts from rest.
    filters.Reset();
    filters.Filter(y.data(), frames, Direction::Backward);
  }
  // Power is summed over the middle third only, away from the filter's start and end; at 44100 Hz
  // that is frames 58800 to 117599. The level is 10·log10(out/in), so half the power gives −3.01
  // dB.
  double in = 0, out = 0;
  for (std::int64_t i = frames / 3; i < 2 * frames / 3; ++i) {
    in += double(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    out += double(y[static_cast<std::size_t>(i)]) * y[static_cast<std::size_t>(i)];
  }
  return 10.0 * std::log10(out / in);
}

TEST(ResponsePlot, ThePictureIsTheResponseOfTheEnginesOwnFilter) {
  struct Case {
    const char* name;
    FilterSettings settings;
  };
  const Case cases[] = {
      {"lowpass 1 kHz 20 dB/oct", {FilterKind::LowPass, 1000, 0, 0, false}},
      {"lowpass 1 kHz 80 dB/oct linear phase", {FilterKind::LowPass, 1000, 0, 2, true}},
      {"highpass 500 Hz 40 dB/oct", {FilterKind::HighPass, 500, 0, 1, false}},
      {"bandpass 300..3000 Hz", {FilterKind::BandPass, 300, 3000, 0, false}},
      {"bandstop 500..2000 Hz", {FilterKind::BandStop, 500, 2000, 1, false}},
      {"notch 1 kHz 100 Hz wide", {FilterKind::Notch, 1000, 0, 6, false}},
  };
  const int rate = 44100;
  const std::vector<double> hertz = {120, 700, 1000, 1100, 2500, 6000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FilterResponseDb returns one level per frequency asked, in the same order.
    const std::vector<double> drawn = FilterResponseDb(c.settings, rate, hertz);
    for (std::size_t i = 0; i < hertz.size(); ++i) {
      const double measured = MeasuredDb(c.settings, rate, hertz[i]);
      // Where the plot shows more than 60 dB of loss, the measured level need only be under −55
      // dB. Elsewhere the plot and the measurement must agree within 0.05 dB.
      if (drawn[i] < -60) {
        EXPECT_LT(measured, -55) << hertz[i] << " Hz";
      } else {
        EXPECT_NEAR(drawn[i], measured, 0.05) << hertz[i] << " Hz";
      }
    }
  }
  // The −3 dB point of a Butterworth lowpass lies at its cutoff.
  EXPECT_NEAR(FilterResponseDb({FilterKind::LowPass, 1000, 0, 1, false}, rate, {1000})[0], -3.01, 0.05);
}

class ToolPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetRememberedValues();
    source_ = dir_.File("take.wav");
    velt::testing::WriteCanonicalWave(source_, 2, 44100, 16, velt::testing::Sine(88200, 2, 440, 44100, 8000));
  }
  void TearDown() override {
    ForgetRememberedValues();
    // Players set in tests capture their test's locals by reference. Emptying the player here
    // keeps a later call from reaching those locals after they are gone.
    SetPreviewPlayer({});
  }

  ScratchDataFolder data_;
  ScratchDir dir_;
  std::string source_;
};

TEST_F(ToolPartsTest, TheEqualizersSlidersAreItsBandsOfTheSourcesRate) {
  struct Case {
    int rate;
    int bands;
    const char* lowest;
    const char* highest;
  };
  // The bands depend on the source's rate: 10 bands from 31.5 to 16000 at 44100 Hz, 9 up to 8000
  // at 22050 Hz, and 9 from 22 to 5804 at 16000 Hz. Their frequencies are looked for among the
  // dialog's label texts.
  const Case cases[] = {{44100, 10, "31.5", "16000"}, {22050, 9, "31.5", "8000"}, {16000, 9, "22", "5804"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string source = dir_.File("eq.wav");
    velt::testing::WriteCanonicalWave(source, 1, c.rate, 16, velt::testing::Sine(4096, 1, 440, c.rate, 8000));
    ScriptedUserInterface ui;
    ToolDialog dialog("eq", source, false, ui);
    // AddToolParts builds the sliders from the source given; the target has no block.
    AddToolParts(dialog, DeskTarget{source, std::nullopt}, ui);
    const auto sliders = dialog.findChildren<QSlider*>();
    ASSERT_EQ(static_cast<int>(sliders.size()), c.bands);
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
      labels << label->text();
    EXPECT_TRUE(labels.contains(c.lowest));
    EXPECT_TRUE(labels.contains(c.highest));
    // Sliders are found by their object names gain1, gain2, .... Moved ones read back as their
    // gains and an untouched one as 0.
    dialog.findChild<QSlider*>("gain1")->setValue(6);
    dialog.findChild<QSlider*>("gain3")->setValue(-12);
    const auto values = dialog.FieldValues();
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->Get("gain1"), 6);
    EXPECT_EQ(values->Get("gain2"), 0);
    EXPECT_EQ(values->Get("gain3"), -12);
    // Defaults puts the sliders back.
    dialog.DefaultsButton()->click();
    EXPECT_EQ(dialog.findChild<QSlider*>("gain1")->value(), 0);
  }
}

TEST_F(ToolPartsTest, PlayResultPlaysTheSessionsStretchAroundTheCursorAndAChangeDiscardsIt) {
  struct Played {
    std::string path;
    std::int64_t first, last;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Played> played;
  // The bytes are read when played, because the result file can be removed later, as it is once
  // the cutoff changes.
  SetPreviewPlayer([&played](const std::string& path, std::int64_t first, std::int64_t last, UserInterface&) {
    played.push_back({path, first, last, ReadBytes(path)});
  });
  ScriptedUserInterface ui;
  // The window is centred on 44100, the target's third field, one second into the source. With a
  // local time of 1 second it covers 44100 frames, 22050 to 66149.
  const DeskTarget target{source_, std::nullopt, 44100};
  ToolDialog dialog("lowpass", source_, false, ui);
  AddToolParts(dialog, target, ui);
  auto* preview = dialog.findChild<PreviewGroup*>();
  ASSERT_NE(preview, nullptr);
  preview->LocalTimeField()->setText("1");
  preview->PlayResultButton()->click();
  ASSERT_EQ(played.size(), 1u);
  ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
  // One second centred on the cursor, written as the command line's preview writes it.
  const auto tool = DeskTools().Make("lowpass");
  SessionRequest request;
  request.source = source_;
  request.destination = dir_.File("direct.wav");
  // The same stretch as a half-open range: 22050 up to 66150.
  request.stretch = RunRange{44100 - 22050, 44100 + 22050};
  QuietObserver observer;
  ASSERT_EQ(RunSession(ui, DeskCatalog(), observer).Run(*tool, tool->Parameters().Defaults(), request).end,
            SessionEnd::Done);
  EXPECT_EQ(played[0].bytes, ReadBytes(request.destination));
  // The result holds only the stretch, so it is played from frame 0 to 44099.
  EXPECT_EQ(played[0].first, 0);
  EXPECT_EQ(played[0].last, 44099);
  const std::string result = preview->ResultFile();
  EXPECT_TRUE(velt::testing::FileExists(result));
  // Played again as it is; a changed value makes it stale.
  preview->PlayResultButton()->click();
  EXPECT_EQ(played.back().path, result);
  qobject_cast<QLineEdit*>(dialog.Field("cutoff"))->setText("2000");
  // setText alone doesn't emit textEdited, so the signal is emitted by hand as a user's typing
  // would emit it. That change removes the result file and clears ResultFile.
  qobject_cast<QLineEdit*>(dialog.Field("cutoff"))->textEdited("2000");
  EXPECT_FALSE(velt::testing::FileExists(result));
  EXPECT_TRUE(preview->ResultFile().empty());
  // The source's own stretch.
  preview->PlaySourceButton()->click();
  EXPECT_EQ(played.back().path, source_);
  EXPECT_EQ(played.back().first, 22050);
  EXPECT_EQ(played.back().last, 66149);
  // No time, no play.
  const std::size_t before = played.size();
  // A local time of 0 is refused with an error and nothing plays.
  preview->LocalTimeField()->setText("0");
  preview->PlaySourceButton()->click();
  EXPECT_EQ(played.size(), before);
  EXPECT_EQ(ui.errors.back(), "Invalid value for the local processing time.");
}

// The frames [first, last] of a soundfile.
std::vector<std::int16_t> Frames(const std::string& path, std::int64_t first, std::int64_t last) {
  // Reads frames first to last inclusive, every channel interleaved as stored, so the vector holds
  // (last − first + 1) × channels samples.
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> frames(static_cast<std::size_t>((last - first + 1) * file.Header().channels));
  file.Seek(first, SeekOrigin::Begin);
  EXPECT_EQ(file.Read(frames.data(), last - first + 1), last - first + 1);
  return frames;
}

TEST_F(ToolPartsTest, DeClicksTestRunRepairsTheStretchAsARangeRunWould) {
  const int rate = 44100;
  // Three seconds of mono sine and noise. 20000 is added at every sample index where i % 2900 ==
  // 1000 (1000, 3900, 6800, ...).
  std::vector<std::int16_t> samples = velt::testing::Sine(rate * 3, 1, 440, rate, 6000);
  const auto noise = velt::testing::Noise(rate * 3, 9, 300);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(samples[i] + noise[i] + (i % 2900 == 1000 ? 20000 : 0));
  const std::string source = dir_.File("clicks.wav");
  velt::testing::WriteCanonicalWave(source, 1, rate, 16, samples);
  std::vector<std::vector<std::int16_t>> heard;
  SetPreviewPlayer([&heard](const std::string& path, std::int64_t first, std::int64_t last, UserInterface&) {
    heard.push_back(Frames(path, first, last));
  });
  ScriptedUserInterface ui;
  ToolDialog dialog("declick", source, false, ui);
  // The cursor sits at rate·3/2 = 66150. A 1-second test run therefore covers frames 44100 to
  // 88199, the same second as the range [rate, 2·rate) run below.
  AddToolParts(dialog, DeskTarget{source, std::nullopt, rate * 3 / 2}, ui);
  auto* test = dialog.findChild<PreviewGroup*>();
  ASSERT_NE(test, nullptr);
  test->LocalTimeField()->setText("1");
  test->PlayResultButton()->click();
  ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
  ASSERT_EQ(heard.size(), 1u);
  // The same second of a range run over the whole file.
  const auto tool = DeskTools().Make("declick");
  SessionRequest request;
  request.source = source;
  request.destination = dir_.File("range.wav");
  request.range = RunRange{rate, 2 * rate};
  request.offerRegistration = false;
  QuietObserver observer;
  ASSERT_EQ(RunSession(ui, DeskCatalog(), observer).Run(*tool, tool->Parameters().Defaults(), request).end,
            SessionEnd::Done);
  const auto ranged = Frames(request.destination, rate, 2 * rate - 1);
  // The played second must equal that second of the range run and differ from the source's, so the
  // test run changed it.
  EXPECT_EQ(heard[0], ranged);
  EXPECT_NE(heard[0], Frames(source, rate, 2 * rate - 1));
  // Play source plays the same second of the source.
  test->PlaySourceButton()->click();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], Frames(source, rate, 2 * rate - 1));
}

TEST_F(ToolPartsTest, TheNoisePrintDialogTakesKeepsAndRemovesPrints) {
  const std::string noisy = dir_.File("noise.wav");
  velt::testing::WriteCanonicalWave(noisy, 2, 44100, 16, velt::testing::Noise(88200 * 2, 3, 2000));
  ScriptedUserInterface ui;
  {
    // Without a block nothing can be taken: the error asks for one and no print exists.
    NoisePrintDialog dialog(DeskTarget{noisy, std::nullopt}, ui);
    dialog.TakeButton()->click();
    EXPECT_EQ(ui.errors, std::vector<std::string>{"Mark the block before processing !"});
    EXPECT_FALSE(dialog.Current().HasNoisePrint());
  }
  ui.errors.clear();
  // With frames 0 to 30000 as the block, a print is taken and named "Anonymous". Add and Audition
  // are enabled, while Remove stays disabled until the print is in the library.
  NoisePrintDialog dialog(DeskTarget{noisy, RunRange{0, 30000}}, ui);
  dialog.show();
  dialog.TakeButton()->click();
  ASSERT_TRUE(ui.errors.empty()) << ui.errors.front();
  ASSERT_TRUE(dialog.Current().HasNoisePrint());
  EXPECT_EQ(dialog.Current().Name(), "Anonymous");
  EXPECT_EQ(dialog.findChild<QLabel*>("name")->text(), "Anonymous");
  EXPECT_TRUE(dialog.AddButton()->isEnabled());
  EXPECT_FALSE(dialog.RemoveButton()->isEnabled());
  EXPECT_TRUE(dialog.AuditionButton()->isEnabled());

  // Answers are used in order. "Anonymous" is refused as an invalid name on the first Add, and
  // "Side A" is stored on the second.
  ui.AnswerText("noiseprint.add", "Anonymous");
  ui.AnswerText("noiseprint.add", "Side A");
  dialog.AddButton()->click();
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Invalid name."});
  dialog.AddButton()->click();
  ASSERT_EQ(dialog.Library().Records().size(), 1u);
  EXPECT_EQ(dialog.List()->currentText(), "Side A");
  EXPECT_TRUE(dialog.RemoveButton()->isEnabled());

  // The choice is the program's: a new dialog (and DeNoise) find it.
  {
    // A dialog with an empty target still finds the stored choice, but can't take a print without
    // a source.
    NoisePrintDialog again(DeskTarget{}, ui);
    EXPECT_EQ(again.Current().Name(), "Side A");
    EXPECT_FALSE(again.TakeButton()->isEnabled());
  }
  std::vector<std::string> auditioned;
  SetPreviewPlayer([&auditioned](const std::string& path, std::int64_t, std::int64_t, UserInterface&) {
    auditioned.push_back(path);
  });
  dialog.AuditionButton()->click();
  ASSERT_EQ(auditioned.size(), 1u);
  // Audition plays the sample file that AuditionSamplePath gives for the data folder and index 0.
  EXPECT_EQ(auditioned[0], AuditionSamplePath(data_.Path(), 0));

  // Remove empties the library, the current print and the list.
  dialog.RemoveButton()->click();
  EXPECT_TRUE(dialog.Library().Records().empty());
  EXPECT_FALSE(dialog.Current().HasNoisePrint());
  EXPECT_EQ(dialog.List()->count(), 0);
}

TEST_F(ToolPartsTest, DeNoiseWaitsForANoisePrint) {
  ScriptedUserInterface ui;
  ToolDialog dialog("denoise", source_, false, ui);
  AddToolParts(dialog, DeskTarget{source_, std::nullopt}, ui);
  // With no print taken in this test, the Process button stays disabled and the print label reads
  // "none".
  EXPECT_FALSE(dialog.ProcessButton()->isEnabled());
  EXPECT_EQ(dialog.findChild<QLabel*>("noiseprint-text")->text(), "none");
}

}  // namespace
}  // namespace velt::desk
