/*
 * Tests the soundtree window on a family of soundfiles made through the real registration and run
 * paths. Family writes a stereo take into a scratch folder, adds spikes to it, registers it as the
 * root, and runs tools on chosen members through a RunSession. MakeMembers uses Family to build a
 * five-member tree. Each test then opens the window on one member and checks the drawn rows and
 * the info shown for each. It also checks opening and deleting by the registry's rules, mark
 * stepping, and a refresh that picks up results made outside the window.
 */
#include "desk/soundtree_window.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "run/run_session.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/info_text.h"
#include "soundtree/registry.h"
#include "soundtree/texts.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt::desk {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// A family made the way a user makes one: a registered take and results of tools run through the run
// session, each from the member given.
class Family {
 public:
  Family() {
    shell::RegisterAllRecords(catalog_);
    shell::AddAllTools(registry_);
    std::vector<std::int16_t> samples = testing::Sine(44100, 2, 440, 44100, 8000);
    // Overwrites one sample with 30000 every 9001 samples from index 5000 (5000, 14001, 23002,
    // ...), stopping 10 samples short of the end.
    for (std::size_t at = 5000; at + 10 < samples.size(); at += 9001)
      samples[at] = 30000;
    testing::WriteCanonicalWave(dir_.File("TAKE.WAV"), 2, 44100, 16, samples);
    ScriptedUserInterface ui;
    ui.Answer("register.copy-or-rename", "&Copy");
    // Registration asks whether to copy or rename the take and gets "&Copy" as the answer. A
    // failed registration leaves the root empty, which the first test asserts against.
    root_ = RegisterRoot(dir_.File("TAKE.WAV"), false, ui).value_or("");
  }

  // Runs the tool on the member and returns the result's path.
  std::string Run(const std::string& key, const std::string& source) {
    // Each run gets its own scripted interface and quiet observer and uses the tool's default
    // values. It must end Done and be registered, and a failure reports the last error. The
    // returned destination is the new member's path.
    ScriptedUserInterface ui;
    QuietObserver observer;
    RunSession session(ui, catalog_, observer);
    const std::unique_ptr<Tool> tool = registry_.Make(key);
    SessionRequest request;
    request.source = source;
    const RunOutcome outcome = session.Run(*tool, tool->Parameters().Defaults(), request);
    EXPECT_EQ(outcome.end, SessionEnd::Done) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_TRUE(outcome.registered);
    return outcome.plan.destination;
  }

  const std::string& Root() const { return root_; }
  const ToolCatalog& Catalog() const { return catalog_; }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  // The scratch folder holds the take and every result made from it.
  ScratchDir dir_;
  ToolCatalog catalog_;
  ToolRegistry registry_;
  std::string root_;
};

// 00 -- 01 -- 02 -- 04, and 03 beside 01.
struct Members {
  std::string m0, m1, m2, m3, m4;
};

// The tests expect the k-th run's result to end in TAKE__0k, matching the node numbers in the
// drawing. These four runs must therefore stay in this order.
Members MakeMembers(Family& family) {
  Members m;
  m.m0 = family.Root();
  m.m1 = family.Run("declick", m.m0);
  m.m2 = family.Run("lowpass", m.m1);
  m.m3 = family.Run("lowpass", m.m0);
  m.m4 = family.Run("lowpass", m.m2);
  return m;
}

// The row labels in drawing order, used to compare the whole tree at once.
std::vector<std::string> Texts(const SoundtreeWindow& window) {
  std::vector<std::string> out;
  for (const auto& row : window.Rows())
    out.push_back(row.text);
  return out;
}

TEST(SoundtreeWindow, DrawsTheFamilyDepthFirstAndShowsEachMembersInfo) {
  Family family;
  ASSERT_FALSE(family.Root().empty());
  const Members m = MakeMembers(family);
  ASSERT_TRUE(m.m4.ends_with("TAKE__04.WAV")) << m.m4;

  ScriptedUserInterface ui;
  SoundtreeWindow window(m.m2, ui);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(window.IsOpen());
  EXPECT_EQ(window.SelectedNode(), 2) << "the member it was opened from";

  struct Expected {
    int node;
    int depth;
    std::vector<bool> lastAtLevel;
  };
  // Depth-first order puts 4 under 2 before 3, the root's second child. lastAtLevel holds one flag
  // per level from 1 to the row's depth, true where the branch at that level is its parent's last
  // child. For example, node 2 gets {false, true}: 1 has a later sibling (3), while 2 is 1's only
  // child.
  const std::vector<Expected> expected = {
      {0, 0, {}}, {1, 1, {false}}, {2, 2, {false, true}}, {4, 3, {false, true, true}}, {3, 1, {true}}};
  ASSERT_EQ(window.Rows().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& row = window.Rows()[i];
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.node, expected[i].node);
    EXPECT_EQ(row.depth, expected[i].depth);
    EXPECT_EQ(row.lastAtLevel, expected[i].lastAtLevel);
    EXPECT_EQ(row.text, "TAKE__0" + std::to_string(expected[i].node));

    // Selecting each row in turn must show exactly the text InfoText builds for that member, less
    // its final newline.
    window.SelectNode(row.node);
    // The lines `velt info` prints for the member, without the last line's end.
    std::string info = InfoText(row.member, family.Catalog());
    ASSERT_TRUE(info.ends_with("\n"));
    info.pop_back();
    EXPECT_EQ(window.InfoShown().toStdString(), info);
  }
  window.SelectNode(1);
  EXPECT_NE(window.InfoShown().indexOf("DeClick"), -1);
  window.StepMark();
  window.StepMark();
  // When VELT_DESK_SHOTS names a folder, a picture of the window is saved there.
  if (const char* folder = std::getenv("VELT_DESK_SHOTS"))
    window.grab().save(QString(folder) + "/soundtree.png");
  EXPECT_TRUE(ui.errors.empty());
}

TEST(SoundtreeWindow, OpensAndDeletesMembersByTheRegistrysRules) {
  Family family;
  const Members m = MakeMembers(family);
  ScriptedUserInterface ui;
  SoundtreeWindow window(m.m0, ui);
  // The spies count emitted signals; each signal's first argument is the member's path.
  QSignalSpy opened(&window, &SoundtreeWindow::openRequested);
  QSignalSpy deleting(&window, &SoundtreeWindow::deletingMember);

  window.SelectNode(2);
  ASSERT_TRUE(window.OpenSelected());
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString().toStdString(), m.m2);

  // No: nothing goes.
  ui.Answer("delete.member", "&No");
  EXPECT_FALSE(window.DeleteSelected());
  EXPECT_TRUE(testing::FileExists(m.m2));
  EXPECT_EQ(deleting.count(), 0);

  // A member with a child goes, and stays in the tree as (D) for its child.
  ui.labels.clear();
  ui.Answer("delete.member", "&Yes");
  ASSERT_TRUE(window.DeleteSelected());
  ASSERT_EQ(deleting.count(), 1);
  EXPECT_EQ(deleting[0][0].toString().toStdString(), m.m2);
  EXPECT_FALSE(testing::FileExists(m.m2));
  EXPECT_EQ(Texts(window),
            (std::vector<std::string>{"TAKE__00", "TAKE__01", "TAKE__02 (D)", "TAKE__04", "TAKE__03"}));
  // The placeholder can't be opened or deleted. Each try shows kFileHasBeenDeleted as an error,
  // giving the two errors checked below.
  window.SelectNode(2);
  EXPECT_EQ(window.InfoShown().toStdString(), text::kFileHasBeenDeleted);
  EXPECT_FALSE(window.OpenSelected());
  EXPECT_FALSE(window.DeleteSelected());
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.errors[0], text::kFileHasBeenDeleted);
  EXPECT_EQ(ui.errors[1], text::kFileHasBeenDeleted);

  // Its last child takes the placeholder with it.
  window.SelectNode(4);
  ASSERT_TRUE(window.DeleteSelected());
  EXPECT_FALSE(testing::FileExists(m.m4));
  EXPECT_EQ(Texts(window), (std::vector<std::string>{"TAKE__00", "TAKE__01", "TAKE__03"}));
  EXPECT_EQ(window.SelectedNode(), 1) << "the parent comes next in line";

  // The root stays while it has a family.
  window.SelectNode(0);
  // Refused with kRootNotEmpty. No deletingMember signal is sent, so the count stays at 2.
  EXPECT_FALSE(window.DeleteSelected());
  ASSERT_EQ(ui.errors.size(), 3u);
  EXPECT_EQ(ui.errors[2], text::kRootNotEmpty);
  EXPECT_TRUE(testing::FileExists(m.m0));
  EXPECT_EQ(deleting.count(), 2);
}

TEST(SoundtreeWindow, StepsMarksAndSeesWhatOthersDid) {
  Family family;
  const std::string m0 = family.Root();
  const std::string m1 = family.Run("lowpass", m0);
  ScriptedUserInterface ui;
  SoundtreeWindow window(m1, ui);
  // Marks cycle through four states: steps 1 to 4 give 1, 2, 3 and back to 0 on row 1, the member
  // the window was opened from.
  for (int step = 1; step <= 4; ++step) {
    window.StepMark();
    EXPECT_EQ(window.Rows()[1].mark, step % 4);
  }
  // A result made elsewhere (the command line, a tool run) shows after a refresh.
  ASSERT_TRUE(family.Run("lowpass", m1).ends_with("TAKE__02.WAV"));
  // The window shows the new member only after Refresh.
  window.Refresh();
  EXPECT_EQ(Texts(window), (std::vector<std::string>{"TAKE__00", "TAKE__01", "TAKE__02"}));
  EXPECT_TRUE(ui.errors.empty());
}

}  // namespace
}  // namespace velt::desk
