// Every registered tool runs through the one run session with its default parameters, the way the
// Filter Builder and the workstation will run them: no per-tool code but the source a tool needs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/progress.h"
#include "core/wave_file.h"
#include "run/run_session.h"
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
  UserInterface& ui;
  const ToolRegistry& registry;
  const ToolCatalog& catalog;
};
using SetUp = std::function<void(const Bench&)>;

// A registered mono take, for the tools that make stereo or CD format of it.
void MonoTake(const Bench& b) {
  const std::vector<std::int16_t> stereo = Music();
  std::vector<std::int16_t> mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i)
    mono[i] = stereo[2 * i];
  testing::WriteCanonicalWave(b.dir.File("mono.wav"), 1, 44100, 16, mono);
  b.request.source = RegisterRoot(b.dir.File("mono.wav"), false, b.ui).value_or("");
}

const std::map<std::string, SetUp> kSourceSetUps = {
    {"stereo", MonoTake},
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
    const ParameterValues values = tool->Parameters().Defaults();
    EXPECT_FALSE(tool->Parameters().Check(values)) << "the defaults lie within the table's limits";

    SessionRequest request;
    request.source = *root;
    // Each tool's library files (the current NoisePrint, the presets) in the tool's own scratch folder.
    std::filesystem::create_directories(dir.File("data"));
    ::setenv("VELT_DATA_DIR", dir.File("data").c_str(), 1);
    if (const auto prepare = kSourceSetUps.find(key); prepare != kSourceSetUps.end()) {
      prepare->second(Bench{dir, request, ui, registry, catalog});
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

}  // namespace
}  // namespace velt
