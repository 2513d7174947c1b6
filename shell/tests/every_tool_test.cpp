// Every registered tool runs through the one run session with its default parameters, the way the
// Filter Builder and the workstation will run them: no per-tool code but the files a tool needs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/progress.h"
#include "core/sample_format.h"
#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/run_texts.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "soundtree/tool_descriptor.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_capture.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// Three seconds of stereo at 44.1 kHz: two tones, a little noise and a few clicks.
std::vector<std::int16_t> Music() {
  std::vector<std::int16_t> samples = testing::Sine(3 * 44100, 2, 440, 44100, 6000);
  const std::vector<std::int16_t> high = testing::Sine(3 * 44100, 2, 3100, 44100, 2000);
  const std::vector<std::int16_t> noise = testing::Noise(static_cast<std::int64_t>(samples.size()), 7, 300);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(samples[i] + high[i] + noise[i]);
  }
  for (std::size_t at = 20000; at + 10 < samples.size(); at += 30011)
    samples[at] = 28000;
  return samples;
}

// What a few tools need besides a soundfile: the rest of the loop knows no tool by name.
struct Bench {
  const ScratchDir& dir;
  SessionRequest& request;
  ParameterValues& values;
  UserInterface& ui;
  const ToolRegistry& registry;
  const ToolCatalog& catalog;
};
using SetUp = std::function<void(const Bench&)>;

// A registered mono take of the take's format, for the tools that make stereo or CD format of it.
void MonoTake(const Bench& b) {
  WaveFile take;
  ASSERT_TRUE(take.Open(b.dir.File("take.wav"), kOpenRead));
  const std::int64_t frames = take.GetLength();
  std::vector<float> stereo(static_cast<std::size_t>(2 * frames));
  ASSERT_EQ(take.ReadSamples(stereo.data(), frames), frames);
  std::vector<float> mono(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < mono.size(); ++i)
    mono[i] = stereo[2 * i];
  WaveHeader format = take.Header();
  format.channels = 1;
  format.blockAlign = static_cast<std::int16_t>(format.blockAlign / 2);
  format.avgBytesPerSec /= 2;
  WaveFile out;
  ASSERT_TRUE(out.Open(b.dir.File("mono.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(out.SetHeader(EmptyLike(format)));
  ASSERT_EQ(out.WriteSamples(mono.data(), frames), frames);
  ASSERT_TRUE(out.FlushHeader());
  out.Close();
  b.request.source = RegisterRoot(b.dir.File("mono.wav"), false, b.ui).value_or("");
}

// A second input for the tools that read two soundfiles: a copy of the take's samples.
void SecondInput(const Bench& b) {
  b.values.SetText("second", b.dir.File("second.wav"));
  testing::WriteBytes(b.dir.File("second.wav"), testing::ReadBytes(b.dir.File("take.wav")));
}

const std::map<std::string, SetUp> kSourceSetUps = {
    {"stereo", MonoTake},
    {"compare", SecondInput},
    {"mix", SecondInput},
    {"crossfade", SecondInput},
    {"unite",
     [](const Bench& b) {
       // Two mono inputs: the registered mono take on the left, a copy of it on the right.
       MonoTake(b);
       b.values.SetText("right", b.dir.File("right.wav"));
       testing::WriteBytes(b.dir.File("right.wav"), testing::ReadBytes(b.dir.File("mono.wav")));
     }},
    {"cd-format", MonoTake},
    {"dedurev",
     [](const Bench& b) {
       // DeDurev repairs again from the detection file a DeClick run left beside its result.
       QuietObserver observer;
       RunSession session(b.ui, b.catalog, observer);
       const std::unique_ptr<Tool> declick = b.registry.Make("declick");
       const RunOutcome first = session.Run(*declick, declick->Parameters().Defaults(), b.request);
       ASSERT_EQ(first.end, SessionEnd::Done);
       b.request.destination = first.plan.destination;
     }},
    {"denoise",
     [](const Bench& b) {
       // The current NoisePrint, from the first second of the take.
       WaveFile source(&b.ui);
       ASSERT_TRUE(source.Open(b.request.source, kOpenRead));
       CurrentNoisePrint current;
       NoProgress progress;
       ASSERT_EQ(TakeNoisePrint(&source, 0, 44099, current, b.dir.File("data"), progress, b.ui),
                 RunStatus::Done);
       ASSERT_TRUE(current.Save(b.dir.File("data"), &b.ui));
     }},
    {"convert",
     [](const Bench& b) {
       // Its default makes 16 bits: the source it reduces is a 24-bit copy of the take.
       WaveFile take;
       ASSERT_TRUE(take.Open(b.request.source, kOpenRead));
       const std::int64_t frames = take.GetLength();
       std::vector<float> samples(static_cast<std::size_t>(frames * take.Header().channels));
       ASSERT_EQ(take.ReadSamples(samples.data(), frames), frames);
       WaveFile wide;
       b.request.source = b.dir.File("take24.wav");
       ASSERT_TRUE(wide.Open(b.request.source, kOpenCreateReadWrite));
       ASSERT_TRUE(wide.SetHeader(WaveHeader::Pcm(take.Header().channels, take.Header().samplesPerSec, 24)));
       ASSERT_EQ(wide.WriteSamples(samples.data(), frames), frames);
       ASSERT_TRUE(wide.FlushHeader());
     }},
    {"raw2wav",
     [](const Bench& b) {
       // Headerless samples: the one source that is no soundfile.
       const std::vector<std::uint8_t> wave = testing::ReadBytes(b.dir.File("take.wav"));
       b.request.source = b.dir.File("take.raw");
       testing::WriteBytes(b.request.source, std::vector<std::uint8_t>(wave.begin() + 44, wave.end()));
     }},
};

TEST(EveryTool, RunsThroughTheSessionWithItsDefaultsAndLeavesItsRecord) {
  ToolCatalog catalog;
  shell::RegisterAllRecords(catalog);
  ToolRegistry registry;
  shell::AddAllTools(registry);
  ASSERT_FALSE(registry.Keys().empty());

  for (const std::string& key : registry.Keys()) {
    SCOPED_TRACE(key);
    ScratchDir dir;
    const std::string take = dir.File("take.wav");
    testing::WriteCanonicalWave(take, 2, 44100, 16, Music());
    ScriptedUserInterface ui;
    ui.Answer("register.copy-or-rename", "&Copy");
    const auto root = RegisterRoot(take, false, ui);
    ASSERT_TRUE(root) << (ui.errors.empty() ? "" : ui.errors[0]);

    const std::unique_ptr<Tool> tool = registry.Make(key);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Key(), key);
    ParameterValues values = tool->Parameters().Defaults();
    EXPECT_FALSE(tool->Parameters().Check(values)) << "the defaults lie within the table's limits";

    SessionRequest request;
    request.source = *root;
    // Each tool's library files (the current NoisePrint, the presets) in the tool's own scratch folder.
    std::filesystem::create_directories(dir.File("data"));
    ::setenv("VELT_DATA_DIR", dir.File("data").c_str(), 1);
    if (const auto prepare = kSourceSetUps.find(key); prepare != kSourceSetUps.end()) {
      prepare->second(Bench{dir, request, values, ui, registry, catalog});
      if (HasFatalFailure()) return;
    }
    QuietObserver observer;
    RunSession session(ui, catalog, observer);
    const RunOutcome outcome = session.Run(*tool, values, request);
    ASSERT_EQ(outcome.end, SessionEnd::Done) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_FALSE(outcome.report.empty());
    if (!tool->Abilities().inPlace) {
      EXPECT_GT(outcome.figures.samples, 0);
    }

    ::unsetenv("VELT_DATA_DIR");
    const std::string result = tool->Abilities().inPlace ? request.source : outcome.plan.destination;
    if (result.ends_with(".raw") || result.ends_with(".RAW")) {
      EXPECT_EQ(testing::FileSize(result), testing::FileSize(take) - 44) << "the samples without a header";
    } else {
      WaveFile sound;
      ASSERT_TRUE(sound.Open(result, kOpenRead));
      EXPECT_GT(sound.GetLength(), 0);
    }
    const auto descriptor = tool->Descriptor(outcome.toolFigures);
    if (!descriptor) {
      // Header changes and conversions to and from headerless files make no soundtree member.
      EXPECT_FALSE(outcome.registered);
      continue;
    }
    EXPECT_TRUE(outcome.registered);
    InfoRecord info;
    ASSERT_TRUE(info.Load(InfoFilePath(result), ui));
    EXPECT_EQ(info.toolCode, tool->Code());
    const auto stored = catalog.Read(info.toolCode, info.parameters);
    EXPECT_EQ(stored->ParameterText(), descriptor->ParameterText())
        << "the record holds the parameters the run used";
  }
}

// Three seconds of stereo at any rate, in 16-bit units with the fraction a wide file keeps: the
// tones, noise and clicks of Music() after a lead-in of noise.
std::vector<float> WideMusic(int rate) {
  const std::int64_t frames = 3 * static_cast<std::int64_t>(rate);
  std::vector<float> samples(static_cast<std::size_t>(2 * frames));
  std::uint32_t seed = 7;
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525U + 1013904223U;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 600.0;
      // A second of noise alone leads in, as on a transfer: the NoisePrint is taken from it.
      const double tones =
          t < 1.0 ? 0.0 : 6000.0 * std::sin(2 * M_PI * 440 * t) + 2000.0 * std::sin(2 * M_PI * 3100 * t);
      samples[static_cast<std::size_t>(2 * i + c)] = static_cast<float>(tones + noise);
    }
  }
  for (std::int64_t at = rate * 3 / 2; at + 10 < frames; at += rate * 2 / 3)
    samples[static_cast<std::size_t>(2 * at)] = 28000.0F;
  return samples;
}

// Runs the tool with its defaults on the samples written in the format, in the bench's folder; the
// result's path, empty when the run did not end as Done (the last error is recorded).
struct WideRun {
  std::string result;
  std::string error;
  SessionEnd end = SessionEnd::Failed;
};

WideRun RunOn(const std::string& key, const WaveHeader& format, const std::vector<float>& samples,
              const ScratchDir& dir, const ToolRegistry& registry, const ToolCatalog& catalog) {
  const bool takesWide = registry.Make(key)->Abilities().wideSamples;
  WideRun run;
  const std::string take = dir.File("take.wav");
  {
    // A 16-bit take holds the nearest integers; the soundfile layer would truncate.
    std::vector<float> written = samples;
    if (!IsWide(FormatOf(format))) {
      for (float& v : written)
        v = std::round(v);
    }
    WaveFile out;
    if (!out.Open(take, kOpenCreateReadWrite) || !out.SetHeader(EmptyLike(format))) return run;
    const std::int64_t frames = static_cast<std::int64_t>(written.size()) / format.channels;
    if (out.WriteSamples(written.data(), frames) != frames || !out.FlushHeader()) return run;
  }
  ScriptedUserInterface ui;
  ui.Answer("register.copy-or-rename", "&Copy");
  const auto root = RegisterRoot(take, false, ui);
  if (!root) return run;
  const std::unique_ptr<Tool> tool = registry.Make(key);
  SessionRequest request;
  request.source = *root;
  ParameterValues values = tool->Parameters().Defaults();
  std::filesystem::create_directories(dir.File("data"));
  ::setenv("VELT_DATA_DIR", dir.File("data").c_str(), 1);
  // A tool that refuses wide sources is asked without the files it would need: its refusal comes first.
  if (const auto prepare = kSourceSetUps.find(key); prepare != kSourceSetUps.end() && takesWide) {
    prepare->second(Bench{dir, request, values, ui, registry, catalog});
  }
  QuietObserver observer;
  RunSession session(ui, catalog, observer);
  const RunOutcome outcome = session.Run(*tool, values, request);
  ::unsetenv("VELT_DATA_DIR");
  run.end = outcome.end;
  if (!ui.errors.empty()) run.error = ui.errors.back();
  if (outcome.end == SessionEnd::Done)
    run.result = tool->Abilities().inPlace ? request.source : outcome.plan.destination;
  return run;
}

std::vector<float> ReadAllSamples(const std::string& path, WaveHeader& format) {
  WaveFile file;
  if (!file.Open(path, kOpenRead)) return {};
  format = file.Header();
  const std::int64_t frames = file.GetLength();
  std::vector<float> samples(static_cast<std::size_t>(frames * format.channels));
  if (file.ReadSamples(samples.data(), frames) != frames) return {};
  return samples;
}

// Every tool that takes wide sources gives a result of the source's format that matches its 16-bit
// run on the same material within the 16-bit quantisation; every other tool refuses a wide source by
// name before it writes anything.
TEST(EveryTool, WideSourcesKeepTheirFormatAndMatchTheSixteenBitRun) {
  ToolCatalog catalog;
  shell::RegisterAllRecords(catalog);
  ToolRegistry registry;
  shell::AddAllTools(registry);
  for (const std::string& key : registry.Keys()) {
    SCOPED_TRACE(key);
    if (key == "raw2wav") continue;  // its source is headerless: the values give its format
    const bool wide = registry.Make(key)->Abilities().wideSamples;
    for (const WaveHeader& format : {WaveHeader::Pcm(2, 96000, 24), WaveHeader::Float(2, 48000)}) {
      SCOPED_TRACE(SampleFormatName(FormatOf(format)));
      const std::vector<float> music = WideMusic(format.samplesPerSec);
      ScratchDir wideDir, narrowDir;
      const WideRun wideRun = RunOn(key, format, music, wideDir, registry, catalog);
      if (!wide) {
        EXPECT_EQ(wideRun.end, SessionEnd::Failed);
        EXPECT_NE(wideRun.error.find(std::string(SampleFormatName(FormatOf(format))) + " samples;"),
                  std::string::npos)
            << wideRun.error;
        EXPECT_FALSE(std::filesystem::exists(wideDir.File("take01.wav")));
        continue;
      }
      ASSERT_EQ(wideRun.end, SessionEnd::Done) << wideRun.error;
      const WideRun narrowRun =
          RunOn(key, WaveHeader::Pcm(2, format.samplesPerSec, 16), music, narrowDir, registry, catalog);
      ASSERT_EQ(narrowRun.end, SessionEnd::Done) << narrowRun.error;
      WaveHeader wideFormat, narrowFormat;
      const std::vector<float> a = ReadAllSamples(wideRun.result, wideFormat);
      const std::vector<float> b = ReadAllSamples(narrowRun.result, narrowFormat);
      // A CD track is 16 bits whatever the source: the wide run reduces its word with dither.
      const SampleFormat expected =
          key == "cd-format" || key == "convert" ? SampleFormat::Pcm16 : FormatOf(format);
      EXPECT_EQ(FormatOf(wideFormat), expected) << "the result keeps the source's sample format";
      EXPECT_EQ(narrowFormat.bitsPerSample, 16);
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      // The 16-bit run truncates its input and its output to whole steps, each at most one step off,
      // and a filter's gain carries the input's error on: two steps RMS bounds it, while any misreading
      // of the wide samples is thousands.
      double error = 0;
      for (std::size_t i = 0; i < a.size(); ++i)
        error += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
      EXPECT_LT(std::sqrt(error / static_cast<double>(a.size())), 2.0);
    }
  }
}

}  // namespace
}  // namespace velt
