/*
 * Exercises the DeClick tool from its parameter table through to a full run. It covers the table's
 * defaults and refusals, how ApplyRestorationValues turns those values into RestorationParameters
 * at different sample rates, and a RunSession run on a written click fixture that leaves a
 * detection file, a report, JSON figures and a DeClick descriptor. The same session then runs
 * DeDurev on that destination, reading the detection file DeClick wrote, so the two tools are tied
 * together through the marks.
 */
#include "restore/declick_tool.h"

#include <gtest/gtest.h>

#include "core/detection_file.h"
#include "restore/declick_record.h"
#include "restore/declick_texts.h"
#include "restore/dedurev.h"
#include "restore/dedurev_tool.h"
#include "restore/restoration_parameters.h"
#include "restore/restoration_tools.h"
#include "restore/tests/click_fixture.h"
#include "run/run_session.h"
#include "run/tool_registry.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

TEST(DeClickTable, DefaultsAreTheDocumentedOnesAndRefusalsUseTheDialogsWords) {
  // The DeClick and DeDurev tables share the same defaults, so each check runs on both.
  for (const ParameterTable* table : {&DeClickParameterTable(), &DeDurevParameterTable()}) {
    const ParameterValues defaults = table->Defaults();
    // Threshold 6, no smoothing and no postfilter: the dialog's 3.5, 0.05 and 0.2 made most music and
    // speech further from its clean original than the untreated transfer.
    EXPECT_EQ(defaults.Get("threshold"), 6);
    EXPECT_EQ(defaults.Get("smoothing"), 0);
    EXPECT_EQ(defaults.Get("postfilter"), 0);
    EXPECT_EQ(defaults.Get("max-alarm"), kAutoAlarmLength);
    for (const char* off : {"no-detection", "no-smoothing", "no-postfilter"})
      EXPECT_FALSE(defaults.On(off)) << off;
    // Check returns no value for an accepted set; a present value is the refusal text.
    EXPECT_FALSE(table->Check(defaults).has_value());
  }
  // The table's defaults written back are the struct's own up to 44.1 kHz. Above, "auto" keeps the
  // longest alarm at the same time, so that a 96 kHz transfer's clicks are repaired as at 44.1 kHz.
  for (const int rate : {8000, 22050, 44100}) {
    RestorationParameters written;
    // This value is off its default, so the comparison proves the defaults overwrite it instead of
    // leaving the struct untouched.
    written.threshold = 9;
    ApplyRestorationValues(DeClickParameterTable().Defaults(), written, rate);
    EXPECT_EQ(written, RestorationParameters{}) << rate;
  }
  struct Rate {
    int rate, samples;
  };
  // At 48000 Hz the 50-sample default scaled by 48000/44100 is about 54.4, giving 54. At 88200 Hz
  // the scaled value is exactly 100, and 96000 and 192000 also expect 100 rather than about 109 or
  // 218.
  for (const Rate r : {Rate{48000, 54}, Rate{88200, 100}, Rate{96000, 100}, Rate{192000, 100}}) {
    RestorationParameters written;
    ApplyRestorationValues(DeClickParameterTable().Defaults(), written, r.rate);
    EXPECT_EQ(written.maxAlarmLength, r.samples) << r.rate;
  }
  // A length the user gives is taken as it is at any rate.
  ParameterValues given = DeClickParameterTable().Defaults();
  given.Set("max-alarm", 30);
  RestorationParameters written;
  // A length the user gives is kept at 96000 Hz, not scaled to about 65.
  ApplyRestorationValues(given, written, 96000);
  EXPECT_EQ(written.maxAlarmLength, 30);

  struct Case {
    const char* key;
    double value;
    const char* refusal;
  };
  for (const Case& c :
       {Case{"smoothing", 5.01, text::kBadSmoothing}, Case{"threshold", 2.99, text::kBadThreshold},
        Case{"postfilter", -0.1, text::kBadPostfiltering}, Case{"max-alarm", 0, text::kBadMaxAlarmLength},
        Case{"max-alarm", 50.5, text::kBadMaxAlarmLength}}) {
    // Each case starts from accepted defaults and changes one key, so the refusal can only come
    // from that value.
    ParameterValues values = DeClickParameterTable().Defaults();
    values.Set(c.key, c.value);
    EXPECT_EQ(DeClickParameterTable().Check(values).value_or(""), c.refusal) << c.key << " " << c.value;
  }
}

TEST(DeClickTool, RunsThroughTheSessionAndDescribesItsRun) {
  ScratchDir dir;
  testing::ClickFixtureOptions options;
  options.seconds = 1.5;
  const testing::ClickFixture fixture = testing::MakeClickFixture(options);
  const std::string source = dir.File("take.wav");
  // A mono 16-bit wave at the fixture's rate holding the degraded samples is the session's source.
  testing::WriteCanonicalWave(source, 1, fixture.rate, 16, fixture.degraded);

  ToolRegistry registry;
  AddRestorationTools(registry);
  const std::unique_ptr<Tool> tool = registry.Make("declick");
  ASSERT_TRUE(tool);
  ToolCatalog catalog;
  RegisterRestorationTools(catalog);
  ScriptedUserInterface ui;
  QuietObserver observer;
  RunSession session(ui, catalog, observer);
  SessionRequest request;
  request.source = source;
  request.destination = dir.File("out.wav");
  request.offerRegistration = false;
  ParameterValues values = tool->Parameters().Defaults();
  // Threshold 4 is checked again below in the descriptor's record.
  values.Set("threshold", 4);
  const RunOutcome outcome = session.Run(*tool, values, request);

  ASSERT_EQ(outcome.end, SessionEnd::Done) << (ui.errors.empty() ? "" : ui.errors.front());
  // The detection file takes the destination's name with the .det extension, in the same
  // directory.
  EXPECT_EQ(outcome.plan.detection, dir.File("out.det"));
  EXPECT_TRUE(testing::FileExists(dir.File("out.det")));
  EXPECT_EQ(outcome.figures.samples, static_cast<std::int64_t>(fixture.degraded.size()));
  // This is a loose floor: at least half as many interventions as the fixture has clicks.
  EXPECT_GE(outcome.toolFigures.interventions, static_cast<std::int64_t>(fixture.clicks.size()) / 2);
  EXPECT_NE(
      outcome.report.find("Number of interventions: " + std::to_string(outcome.toolFigures.interventions)),
      std::string::npos)
      << outcome.report;
  ASSERT_FALSE(outcome.toolFigures.json.empty());
  EXPECT_EQ(outcome.toolFigures.json.back().first, "histogram");
  // rfind from position 0 can only match at the start, so the histogram text must begin with an
  // array whose first object starts with a length key.
  EXPECT_EQ(outcome.toolFigures.json.back().second.rfind("[{\"length\":", 0), 0u);

  const auto descriptor = tool->Descriptor(outcome.toolFigures);
  const auto* declick = dynamic_cast<const DeClickDescriptor*>(descriptor.get());
  ASSERT_NE(declick, nullptr);
  EXPECT_EQ(declick->Record().threshold, 4.0f);
  EXPECT_EQ(declick->Record().interventions, outcome.toolFigures.interventions);
  // The one-channel source shows up as kMono in the record's mode.
  EXPECT_EQ(declick->Record().mode, DeClickRecord::kMono | DeClickRecord::kMusic);

  // DeDurev repairs that result again from its detection file, through the same session; it keeps its
  // own frame, so a choice the marks do not allow is refused before it runs.
  const std::unique_ptr<Tool> dedurev = registry.Make("dedurev");
  ASSERT_TRUE(dedurev);
  ParameterValues both = dedurev->Parameters().Defaults();
  both.Set("large-blocks", kLargeBlocksBoth);
  // The shared request covers the whole file, and a whole-file run does not offer "both" (see
  // ChooseLargeBlocks in the DeDurev tests), so the session refuses it.
  EXPECT_EQ(session.Run(*dedurev, both, request).end, SessionEnd::Refused) << "both needs a range";
  ParameterValues marksOnly = dedurev->Parameters().Defaults();
  // With detection off, DeDurev repairs only what out.det marks, so its intervention count must
  // equal DeClick's.
  marksOnly.Set("no-detection", 1);
  marksOnly.Set("threshold", 4);
  // This run uses a fresh tool from the registry, not the one refused above.
  const RunOutcome again = session.Run(*registry.Make("dedurev"), marksOnly, request);
  ASSERT_EQ(again.end, SessionEnd::Done) << (ui.errors.empty() ? "" : ui.errors.back());
  EXPECT_EQ(again.figures.samples, static_cast<std::int64_t>(fixture.degraded.size()));
  EXPECT_EQ(again.toolFigures.interventions, outcome.toolFigures.interventions)
      << "the marks DeClick left are what DeDurev repairs";
}

}  // namespace
}  // namespace velt
