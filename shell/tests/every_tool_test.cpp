// Every registered tool runs through the one run session with its default parameters, the way the
// Filter Builder and the workstation will run them: no per-tool code but the source a tool needs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "soundtree/tool_descriptor.h"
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

    QuietObserver observer;
    RunSession session(ui, catalog, observer);
    SessionRequest request;
    request.source = *root;
    const RunOutcome outcome = session.Run(*tool, values, request);
    ASSERT_EQ(outcome.end, SessionEnd::Done) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_TRUE(outcome.registered);
    EXPECT_FALSE(outcome.report.empty());
    EXPECT_GT(outcome.figures.samples, 0);

    WaveFile result;
    ASSERT_TRUE(result.Open(outcome.plan.destination, kOpenRead));
    EXPECT_GT(result.GetLength(), 0);
    InfoRecord info;
    ASSERT_TRUE(info.Load(InfoFilePath(outcome.plan.destination), ui));
    EXPECT_EQ(info.toolCode, tool->Code());
    const auto stored = catalog.Read(info.toolCode, info.parameters);
    EXPECT_EQ(stored->ParameterText(), tool->Descriptor(outcome.toolFigures)->ParameterText())
        << "the record holds the parameters the run used";
  }
}

}  // namespace
}  // namespace velt
