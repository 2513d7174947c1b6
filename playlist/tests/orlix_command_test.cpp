// The orlix program end to end: run it as a user would and check its output, its files and its exit
// status, with cdrdao and cd-paranoia's library as the peers that read what it writes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;
using testing::Quoted;

Outcome Orlix(const std::string& arguments) {
  return testing::RunProgram(ORLIX_EXECUTABLE, arguments);
}

class OrlixCommand : public ::testing::Test {
 protected:
  std::string Sound(const std::string& name, const std::vector<std::int16_t>& samples, int channels = 2,
                    int rate = 44100) {
    const std::string path = dir_.File(name);
    testing::WriteCanonicalWave(path, channels, rate, 16, samples);
    return path;
  }

  testing::ScratchDir dir_;
};

TEST_F(OrlixCommand, HelpTeachesEveryActionWithAnExample) {
  const Outcome help = Orlix("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* action : {"new", "open", "show", "add", "remove", "up", "down", "title", "gap", "check",
                             "cue", "toc", "image", "write", "read-track"}) {
    EXPECT_TRUE(Has(help, std::string(" ") + action)) << action;
    const Outcome sub = Orlix(std::string(action) + " --help");
    EXPECT_EQ(sub.status, 0) << action;
    EXPECT_TRUE(Has(sub, "Example: orlix " + std::string(action))) << action << "\n" << sub.out;
  }
  EXPECT_TRUE(Has(help, "Exit status"));
  EXPECT_EQ(Orlix("--version").status, 0);
  EXPECT_EQ(Orlix("burn").status, 2);
  EXPECT_EQ(Orlix("gap").status, 2);
}

TEST_F(OrlixCommand, APlaylistIsMadeEditedAndShown) {
  const std::string list = Quoted(dir_.File("concert.orx"));
  const std::string a = Sound("a.wav", std::vector<std::int16_t>(2 * 44100 * 125, 1));
  const std::string b = Sound("b.wav", std::vector<std::int16_t>(2 * 22050, 2));
  const std::string c = Sound("c.wav", std::vector<std::int16_t>(2 * 44100 * 4, 3));
  ASSERT_EQ(Orlix("new " + Quoted(dir_.File("concert"))).status, 0);  // the extension is added
  EXPECT_EQ(Orlix("new " + list).status, 4);                          // exists: not replaced without --yes
  EXPECT_EQ(Orlix("new --yes " + list).status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, a, b)).status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {} --title 'Thirteen char'", list, c)).status, 0);
  ASSERT_EQ(Orlix(fmt::format("title {} 1 'Twelve chars'", list)).status, 0);
  ASSERT_EQ(Orlix(fmt::format("gap {} 1 0.5", list)).status, 0);

  const Outcome shown = Orlix("show " + list);
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_TRUE(Has(shown, " 1. Twelve chars      2.05   gap  0.5 s   " + a)) << shown.out;
  EXPECT_TRUE(Has(shown, " 2. " + b.substr(0, 10) + "..      0.01")) << shown.out;
  EXPECT_TRUE(Has(shown, " 3. Thirteen c..      0.04")) << shown.out;
  EXPECT_TRUE(Has(shown, "3 soundfiles, 2:10 playing time")) << shown.out;

  // Up twice and down twice give back the first order.
  ASSERT_EQ(Orlix("up " + list + " 3").status, 0);
  ASSERT_EQ(Orlix("up " + list + " 2").status, 0);
  EXPECT_TRUE(Has(Orlix("show " + list), " 1. Thirteen c.."));
  ASSERT_EQ(Orlix("down " + list + " 1").status, 0);
  ASSERT_EQ(Orlix("down " + list + " 2").status, 0);
  EXPECT_EQ(Orlix("show " + list).out, shown.out);

  const Outcome top = Orlix("up " + list + " 1");
  EXPECT_EQ(top.status, 1);
  EXPECT_TRUE(Has(top, "Entry 1 is at the top of the playlist already."));
  for (const char* gap : {"31", "abc"}) {
    const Outcome badGap = Orlix("gap " + list + " 2 " + gap);
    EXPECT_EQ(badGap.status, 2) << "a refused value is a wrong command line, as in velt";
    EXPECT_TRUE(Has(badGap, "Gap must be a value between 0 and 30 second."));
  }
  EXPECT_EQ(Orlix("remove " + list + " 9").status, 1);
  ASSERT_EQ(Orlix("remove " + list + " 2").status, 0);

  const Outcome json = Orlix("show --json " + list);
  ASSERT_EQ(json.status, 0);
  EXPECT_TRUE(Has(json, "\"number\":2,\"title\":\"Thirteen char\"")) << json.out;
  EXPECT_TRUE(Has(json, "\"gap\":0.5")) << json.out;
  EXPECT_TRUE(Has(json, "\"totalSeconds\":129")) << json.out;
}

TEST_F(OrlixCommand, AVanishedFileIsDroppedWithTheMessageAndTheRestKept) {
  const std::string list = Quoted(dir_.File("l.orx"));
  const std::string a = Sound("a.wav", std::vector<std::int16_t>(2 * 44100));
  const std::string b = Sound("b.wav", std::vector<std::int16_t>(2 * 44100));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, a, b)).status, 0);
  ::unlink(a.c_str());
  const Outcome shown = Orlix("show " + list);
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(Has(shown, "Cannot find file " + a + " (" + a + ").\n File will be removed from the list."))
      << shown.out;
  EXPECT_TRUE(Has(shown, " 1. " + b.substr(0, 10) + "..")) << shown.out;
  EXPECT_TRUE(Has(shown, "1 soundfile,")) << shown.out;
  // show leaves the file alone; open saves the refreshed list.
  EXPECT_TRUE(Has(Orlix("show " + list), "Cannot find file"));
  ASSERT_EQ(Orlix("open " + list).status, 0);
  EXPECT_FALSE(Has(Orlix("show " + list), "Cannot find file"));
}

TEST_F(OrlixCommand, DamagedPlaylistsAndUnwritableEntriesAreRefused) {
  testing::WriteBytes(dir_.File("bad.orx"), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
  const Outcome bad = Orlix("show " + Quoted(dir_.File("bad.orx")));
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(
      Has(bad, "The playlist " + dir_.File("bad.orx") +
                   " cannot be read: it claims 4294967295 items, more than the rest of the file can hold."))
      << bad.out;

  const std::string list = Quoted(dir_.File("l.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  const Outcome empty = Orlix("check " + list);
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(Has(empty, "The playlist is empty."));
  // Three seconds at 22050 Hz stay three seconds in CD format: too short for a track.
  const std::string brief = Sound("brief.wav", std::vector<std::int16_t>(22050 * 3), 1, 22050);
  ASSERT_EQ(Orlix(fmt::format("add {} {} --title Brief", list, brief)).status, 0);
  const Outcome check = Orlix("check " + list);
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(Has(check, "Playing time of soundfile 1 - Brief (" + brief +
                             ") is shorter than 4 seconds. CD track must be at least 4 seconds long."))
      << check.out;
  EXPECT_EQ(Orlix("toc " + list).status, 1);
  EXPECT_FALSE(testing::FileExists(dir_.File("l.toc")));
  EXPECT_FALSE(testing::FileExists(dir_.File("l-01.wav")))
      << "a refused disc leaves no converted copy behind";
}

TEST_F(OrlixCommand, EntriesNotInCdFormatGoOnTheDiscAsConvertedCopies) {
  const std::string list = Quoted(dir_.File("c.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  std::vector<std::int16_t> ramp(44100 * 5);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<std::int16_t>(i % 20000 - 10000);
  const std::string mono = Sound("mono.wav", ramp, 1);
  const std::string slow = Sound("slow.wav", testing::Sine(22050 * 5, 2, 441, 22050, 8000), 2, 22050);
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, mono)).status, 0);
  const Outcome one = Orlix("check " + list);
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_TRUE(Has(one, "can be written to a CD: 1 track,")) << one.out;
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, slow)).status, 0);
  const Outcome two = Orlix("check " + list);
  ASSERT_EQ(two.status, 0) << two.out;
  EXPECT_TRUE(Has(two, "can be written to a CD: 2 tracks,")) << two.out;

  const Outcome toc = Orlix("toc " + list);
  ASSERT_EQ(toc.status, 0) << toc.out;
  // The copies stay beside the TOC that names them; the originals are untouched.
  WaveFile widened;
  ASSERT_TRUE(widened.Open(dir_.File("c-01.wav"), kOpenRead));
  EXPECT_EQ(widened.Header().channels, 2);
  EXPECT_EQ(widened.Header().samplesPerSec, 44100);
  EXPECT_EQ(widened.Header().bitsPerSample, 16);
  std::vector<std::int16_t> frames(ramp.size() * 2);
  ASSERT_EQ(widened.Read(frames.data(), static_cast<std::int64_t>(ramp.size())),
            static_cast<std::int64_t>(ramp.size()));
  for (std::size_t i = 0; i < ramp.size(); i += 997) {
    ASSERT_EQ(frames[2 * i], ramp[i]);
    ASSERT_EQ(frames[2 * i + 1], ramp[i]);
  }
  WaveFile resampled;
  ASSERT_TRUE(resampled.Open(dir_.File("c-02.wav"), kOpenRead));
  EXPECT_EQ(resampled.Header().samplesPerSec, 44100);
  EXPECT_EQ(resampled.GetLength(), 44100 * 5);
  if (testing::HaveProgram("cdrdao")) {
    EXPECT_EQ(testing::Run("cdrdao toc-info " + Quoted(dir_.File("c.toc")) + " >/dev/null 2>&1"), 0);
  }
}

TEST_F(OrlixCommand, ThreeCdFilesBecomeATocCdrdaoAcceptsAnImageAndTracksReadBack) {
  if (!testing::HaveProgram("cdrdao"))
    GTEST_SKIP() << "cdrdao is needed (scripts/install-deps.sh installs it)";
  const std::string list = Quoted(dir_.File("disc.orx"));
  const int lengths[3] = {44100 * 4 + 5, 44100 * 5 + 588 * 3, 44100 * 4 + 1};
  std::vector<std::int16_t> audio[3];
  ASSERT_EQ(Orlix("new " + list).status, 0);
  for (int i = 0; i < 3; ++i) {
    audio[i] = testing::Noise(2 * lengths[i], static_cast<std::uint32_t>(40 + i));
    ASSERT_EQ(Orlix(fmt::format("add {} {}", list, Sound(fmt::format("{}.wav", i), audio[i]))).status, 0);
  }
  ASSERT_EQ(Orlix("gap " + list + " 2 1.0").status, 0);  // 75 frames before track 3
  const int pauses[3] = {0, 150, 75};

  const Outcome check = Orlix("check " + list);
  EXPECT_EQ(check.status, 0) << check.out;
  const Outcome cue = Orlix("cue " + list);
  ASSERT_EQ(cue.status, 0) << cue.out;
  EXPECT_TRUE(Has(cue, "TRACK 2 AUDIO\nPREGAP 0:2:0\nINDEX 01 00:00:00\n")) << cue.out;
  EXPECT_TRUE(Has(cue, "track   1 index 00  00:00:00\ntrack   1 index 01  00:02:00\n")) << cue.out;

  // The samples of the whole program area: pauses as silence, every file padded to whole frames.
  std::vector<std::int16_t> area;
  std::vector<std::size_t> trackStart;  // in samples, at each index 1
  for (int i = 0; i < 3; ++i) {
    area.resize(area.size() + static_cast<std::size_t>(2 * 588 * pauses[i]), 0);
    trackStart.push_back(area.size());
    area.insert(area.end(), audio[i].begin(), audio[i].end());
    area.resize((area.size() + 1175) / 1176 * 1176, 0);
  }
  trackStart.push_back(area.size());

  ASSERT_EQ(Orlix("toc " + list).status, 0);
  const std::string toc = dir_.File("disc.toc");
  EXPECT_EQ(testing::Run("cdrdao toc-info " + Quoted(toc) + " >/dev/null 2>&1"), 0);
  const std::vector<std::int16_t> shown = testing::CdrdaoShowData(toc);
  EXPECT_EQ(shown.size(), area.size());
  EXPECT_TRUE(shown == area);

  ASSERT_EQ(Orlix("image " + list + " -o " + Quoted(dir_.File("disc.cue"))).status, 0);
  const Outcome read =
      Orlix("read-track " + Quoted(dir_.File("rip")) + " --source " + Quoted(dir_.File("disc.cue")));
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_TRUE(Has(read, "Reading track #3")) << read.out;
  for (int t = 0; t < 3; ++t) {
    const std::vector<std::uint8_t> rip = testing::ReadBytes(dir_.File(fmt::format("rip{:02}.wav", t + 1)));
    const std::size_t samples =
        trackStart[static_cast<std::size_t>(t) + 1] - trackStart[static_cast<std::size_t>(t)];
    ASSERT_EQ(rip.size(), 44 + 2 * samples) << t;
    EXPECT_EQ(
        std::memcmp(rip.data() + 44, area.data() + trackStart[static_cast<std::size_t>(t)], 2 * samples), 0)
        << "track " << t + 1;
  }

  const Outcome write = Orlix("write " + list);
  EXPECT_EQ(write.status, 1);
  EXPECT_TRUE(Has(write, "Unable to find a known CD-Recorder device!")) << write.out;
}

// Two processes adding to one playlist at once: each add reads, changes and writes the whole list, so
// without the playlist's lock one of two adds lost its entry.
TEST_F(OrlixCommand, TwoAddsAtOnceLoseNoEntry) {
  const std::string sound = Sound("a.wav", std::vector<std::int16_t>(2 * 4410, 100));
  const std::string list = dir_.File("list.orx");
  ASSERT_EQ(Orlix("new " + list).status, 0);
  constexpr int kEach = 30;
  const auto loop = [&](const std::string& prefix) {
    return "(for i in $(seq 1 " + std::to_string(kEach) + "); do " + ORLIX_EXECUTABLE + " add " + list + " " +
           sound + " --title " + prefix + "$i </dev/null >/dev/null 2>>" + dir_.File("log") +
           " || echo FAILED >>" + dir_.File("log") + "; done) & ";
  };
  ASSERT_EQ(testing::Run(loop("a") + loop("b") + "wait"), 0);
  const auto log = testing::ReadBytes(dir_.File("log"));
  EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
  const Outcome shown = Orlix("show " + list + " --json");
  ASSERT_EQ(shown.status, 0) << shown.out;
  for (int i = 1; i <= kEach; ++i) {
    for (const char* prefix : {"a", "b"}) {
      const std::string title = prefix + std::to_string(i);
      EXPECT_TRUE(Has(shown, "\"" + title + "\"")) << title << " was lost";
    }
  }
}

}  // namespace
}  // namespace velt
