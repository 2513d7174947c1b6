// Reverse and the fades changing their source through the run session, as the soundfile window's
// commands do: the whole file only after the question, the front end's undo told of each file before
// it changes, the detection file reversed too when the user says so, and nothing registered.
#include "toolbox/level_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/detection_file.h"
#include "core/wave_file.h"
#include "run/run_session.h"
#include "soundtree/tool_descriptor.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "toolbox/combine_tools.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// An undo that only notes what it was asked to keep, and checks that each file is still untouched then.
class NotingUndo final : public InPlaceUndo {
 public:
  struct Kept {
    std::string path;
    bool detection;
    std::int64_t first;
    std::int64_t last;
    std::vector<std::uint8_t> bytes;  // the file when it was asked
    bool operator==(const Kept& other) const {
      return path == other.path && detection == other.detection && first == other.first && last == other.last;
    }
  };
  bool Begin(const std::string& path, bool detection, std::int64_t first, std::int64_t last) override {
    kept.push_back({path, detection, first, last, testing::ReadBytes(path)});
    return true;
  }
  bool End() override {
    ++ended;
    return true;
  }
  std::vector<Kept> kept;
  int ended = 0;
};

std::vector<std::int16_t> Stereo(std::int64_t frames) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * frames));
  std::iota(samples.begin(), samples.end(), 1);
  return samples;
}

std::vector<std::int16_t> ReadStereo(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * file.GetLength()));
  file.Read(samples.data(), file.GetLength());
  return samples;
}

std::vector<std::uint8_t> ReadMarks(const std::string& path) {
  DetectionFile det;
  EXPECT_TRUE(det.Open(path, kOpenRead));
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(det.GetLength()));
  det.Read(bits.data(), det.GetLength());
  return bits;
}

TEST(InPlaceTools, ReverseAsksForTheWholeFileKeepsEachFileForUndoAndReversesTheDetectionFileWhenAsked) {
  constexpr std::int64_t kFrames = 1000;
  struct Case {
    const char* name;
    RunRange range;
    const char* wholeAnswer;      // "&Yes" / "&No"; unused for a range
    const char* detectionAnswer;  // "&Yes" / "&No"
    SessionEnd end;
    std::int64_t first, last;  // the frames reversed
    bool detectionReversed;
  };
  for (const Case& c :
       {Case{"whole file, declined", RunRange::All(), "&No", "&Yes", SessionEnd::Cancelled, 0, -1, false},
        Case{"whole file with its marks", RunRange::All(), "&Yes", "&Yes", SessionEnd::Done, 0, kFrames - 1,
             true},
        Case{"a block, marks kept", RunRange{10, 20}, "&No", "&No", SessionEnd::Done, 10, 19, false},
        Case{"a block with its marks", RunRange{995, 1000}, "&No", "&Yes", SessionEnd::Done, 995, 999,
             true}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string sound = dir.File("side.wav");
    const std::string marks = dir.File("side.det");
    const std::vector<std::int16_t> samples = Stereo(kFrames);
    testing::WriteCanonicalWave(sound, 2, 44100, 16, samples);
    // The detection file is shorter than the soundfile: a block reaching past it is cut to its end.
    std::vector<std::uint8_t> bits(kFrames - 2);
    for (std::size_t i = 0; i < bits.size(); ++i)
      bits[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0x04 : i % 5);
    {
      DetectionFile det;
      ASSERT_TRUE(det.Open(marks, kOpenCreateReadWrite));
      ASSERT_EQ(det.Write(bits.data(), static_cast<std::int64_t>(bits.size())),
                static_cast<std::int64_t>(bits.size()));
    }
    ScriptedUserInterface ui;
    ui.Answer("reverse.entire", c.wholeAnswer);
    ui.Answer("reverse.detection", c.detectionAnswer);
    ToolCatalog catalog;
    QuietObserver observer;
    RunSession session(ui, catalog, observer);
    NotingUndo undo;
    SessionRequest request;
    request.source = sound;
    request.range = c.range;
    request.inPlace = true;
    request.undo = &undo;
    const std::unique_ptr<Tool> tool = MakeReverseTool();
    const RunOutcome outcome = session.Run(*tool, tool->Parameters().Defaults(), request);
    ASSERT_EQ(outcome.end, c.end) << (ui.errors.empty() ? "" : ui.errors.back());
    EXPECT_FALSE(outcome.registered);

    std::vector<std::int16_t> expected = samples;
    for (std::int64_t i = c.first, j = c.last; i < j; ++i, --j) {
      std::swap(expected[2 * i], expected[2 * j]);
      std::swap(expected[2 * i + 1], expected[2 * j + 1]);
    }
    EXPECT_EQ(ReadStereo(sound), expected);
    std::vector<std::uint8_t> expectedBits = bits;
    const std::int64_t lastBit = std::min<std::int64_t>(c.last, static_cast<std::int64_t>(bits.size()) - 1);
    if (c.detectionReversed) std::reverse(expectedBits.begin() + c.first, expectedBits.begin() + lastBit + 1);
    EXPECT_EQ(ReadMarks(marks), expectedBits);

    std::vector<NotingUndo::Kept> asked;
    if (c.end == SessionEnd::Done) asked.push_back({sound, false, c.first, c.last, {}});
    if (c.detectionReversed) asked.push_back({marks, true, c.first, lastBit, {}});
    EXPECT_EQ(undo.kept, asked);
    EXPECT_EQ(undo.ended, static_cast<int>(asked.size()));
    if (!undo.kept.empty()) {
      EXPECT_EQ(undo.kept[0].bytes, testing::CanonicalWave(2, 44100, 16, samples))
          << "kept before the change";
    }
  }
}

// A fade in place changes only its first frames and keeps them first; the same tool writing a
// destination leaves its source as it was.
TEST(InPlaceTools, AFadeChangesItsOwnFramesOnlyAndAnotherRunLeavesTheSourceAlone) {
  ScratchDir dir;
  const std::string sound = dir.File("side.wav");
  std::vector<std::int16_t> samples(2 * 2000, 10000);
  testing::WriteCanonicalWave(sound, 2, 1000, 16, samples);
  const std::vector<std::uint8_t> original = testing::ReadBytes(sound);
  ScriptedUserInterface ui;
  ToolCatalog catalog;
  QuietObserver observer;
  RunSession session(ui, catalog, observer);
  const std::unique_ptr<Tool> tool = MakeFadeTool(FadeDirection::In);
  ParameterValues values = tool->Parameters().Defaults();
  values.Set("ms", 100);  // 100 frames at 1000 Hz

  SessionRequest written;
  written.source = sound;
  written.destination = dir.File("faded.wav");
  ASSERT_EQ(session.Run(*tool, values, written).end, SessionEnd::Done);
  EXPECT_EQ(testing::ReadBytes(sound), original);

  NotingUndo undo;
  SessionRequest inPlace;
  inPlace.source = sound;
  inPlace.inPlace = true;
  inPlace.undo = &undo;
  ASSERT_EQ(session.Run(*tool, values, inPlace).end, SessionEnd::Done);
  EXPECT_EQ(undo.kept, (std::vector<NotingUndo::Kept>{{sound, false, 0, 99, {}}}));
  const std::vector<std::int16_t> faded = ReadStereo(sound);
  EXPECT_EQ(faded, ReadStereo(dir.File("faded.wav"))) << "the same fade either way";
  EXPECT_LT(faded[0], 10);
  EXPECT_LT(faded[2 * 99], 10000);
  EXPECT_EQ(std::vector<std::int16_t>(faded.begin() + 200, faded.end()),
            std::vector<std::int16_t>(samples.begin() + 200, samples.end()));

  // A tool that only writes new files is refused an in-place run before anything is written.
  const std::unique_ptr<Tool> mix = MakeCombineTool(CombineKind::Mix);
  ParameterValues mixValues = mix->Parameters().Defaults();
  mixValues.SetText("second", written.destination);
  const std::vector<std::uint8_t> before = testing::ReadBytes(sound);
  NotingUndo unused;
  inPlace.undo = &unused;
  EXPECT_EQ(session.Run(*mix, mixValues, inPlace).end, SessionEnd::Refused);
  EXPECT_TRUE(unused.kept.empty());
  EXPECT_EQ(testing::ReadBytes(sound), before);
}

}  // namespace
}  // namespace velt
