// The orlix program end to end: run it as a user would and check its output, its files and its exit
// status, with cdrdao and cd-paranoia's library as the peers that read what it writes.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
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

// Runs the built program with the arguments as a shell command line. stderr is joined to stdout in
// the outcome, so Has finds a message on either stream.
Outcome Orlix(const std::string& arguments) {
  return testing::RunProgram(ORLIX_EXECUTABLE, arguments);
}

// One run with what the program wrote to each stream apart: stderr goes to a file inside a group, since
// the runner joins stderr to stdout around the whole command.
struct Streams {
  int status = -1;
  std::string out;
  std::string err;
};
// The prefix opens a brace group and the arguments close it after redirecting stderr, so the line
// becomes "{ orlix ARGS 2>errFile; }". The redirection inside the group takes stderr before the
// runner joins it to stdout, so out holds stdout alone and errFile holds stderr alone.
Streams OrlixStreams(const std::string& arguments, const std::string& errFile) {
  const Outcome run =
      testing::RunProgram(ORLIX_EXECUTABLE, arguments + " 2>" + Quoted(errFile) + "; }", {.prefix = "{ "});
  const std::vector<std::uint8_t> err = testing::ReadBytes(errFile);
  return {run.status, run.out, std::string(err.begin(), err.end())};
}

// Returns the sorted names of the folder's entries. The error is caught in ec instead of thrown,
// so a missing folder gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OrlixCommand : public ::testing::Test {
 protected:
  // Converted copies are kept in a cache of the test's own, never in the user's.
  void SetUp() override {
    // The program runs as a child process and inherits this variable, so every converted copy it
    // keeps lands in the scratch folder, under velt/orlix as CacheFolder names it.
    cache_ = dir_.File("cache");
    ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
  }
  // Unset after each test so that no later test inherits this test's folder.
  void TearDown() override { ::unsetenv("XDG_CACHE_HOME"); }
  std::string CacheFolder() const { return cache_ + "/velt/orlix"; }

  // The samples hold channels values per frame, so the playing time is samples.size()/channels
  // frames at the given rate.
  std::string Sound(const std::string& name, const std::vector<std::int16_t>& samples, int channels = 2,
                    int rate = 44100) {
    const std::string path = dir_.File(name);
    testing::WriteCanonicalWave(path, channels, rate, 16, samples);
    return path;
  }

  testing::ScratchDir dir_;
  std::string cache_;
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
  // burn is not an action, and gap without its arguments is incomplete; both count as a wrong
  // command line, status 2.
  EXPECT_EQ(Orlix("burn").status, 2);
  EXPECT_EQ(Orlix("gap").status, 2);
}

TEST_F(OrlixCommand, APlaylistIsMadeEditedAndShown) {
  const std::string list = Quoted(dir_.File("concert.orx"));
  // a has 125 s (2:05) of stereo and b has 22050 stereo frames, 0.5 s, which the listing shows as
  // 0:01. c has 4 s, so the total of 129.5 s shows as 2:10.
  const std::string a = Sound("a.wav", std::vector<std::int16_t>(2 * 44100 * 125, 1));
  const std::string b = Sound("b.wav", std::vector<std::int16_t>(2 * 22050, 2));
  const std::string c = Sound("c.wav", std::vector<std::int16_t>(2 * 44100 * 4, 3));
  ASSERT_EQ(Orlix("new " + Quoted(dir_.File("concert"))).status, 0);  // the extension is added
  EXPECT_EQ(Orlix("new " + list).status, 4);                          // exists: not replaced without --yes
  EXPECT_EQ(Orlix("new --yes " + list).status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, a, b)).status, 0);
  // --title names the entry being added; c keeps this title through all the moves below.
  ASSERT_EQ(Orlix(fmt::format("add {} {} --title 'Thirteen char'", list, c)).status, 0);
  ASSERT_EQ(Orlix(fmt::format("title {} 1 'Twelve chars'", list)).status, 0);
  ASSERT_EQ(Orlix(fmt::format("gap {} 1 0.5", list)).status, 0);

  const Outcome shown = Orlix("show " + list);
  ASSERT_EQ(shown.status, 0) << shown.out;
  // Whole titles, the file's name by default, and times as m:ss.
  EXPECT_TRUE(Has(shown, " 1. Twelve chars    2:05   gap  0.5 s   " + a)) << shown.out;
  EXPECT_TRUE(Has(shown, " 2. b.wav           0:01   gap  2.0 s   " + b)) << shown.out;
  EXPECT_TRUE(Has(shown, " 3. Thirteen char    0:04")) << shown.out;
  EXPECT_TRUE(Has(shown, "3 soundfiles, 2:10 playing time")) << shown.out;

  // Up twice and down twice give back the first order.
  ASSERT_EQ(Orlix("up " + list + " 3").status, 0);
  ASSERT_EQ(Orlix("up " + list + " 2").status, 0);
  EXPECT_TRUE(Has(Orlix("show " + list), " 1. Thirteen char"));
  ASSERT_EQ(Orlix("down " + list + " 1").status, 0);
  ASSERT_EQ(Orlix("down " + list + " 2").status, 0);
  // Entry 3 went up twice to the top and then went down twice back to 3, so the listing must match
  // the first one byte for byte.
  EXPECT_EQ(Orlix("show " + list).out, shown.out);

  // The top entry cannot go up. This refuses the action with status 1; it is not a wrong command
  // line.
  const Outcome top = Orlix("up " + list + " 1");
  EXPECT_EQ(top.status, 1);
  EXPECT_TRUE(Has(top, "Entry 1 is at the top of the playlist already."));
  // 31 is out of range and abc is not a number; both get the same range message and status 2.
  for (const char* gap : {"31", "abc"}) {
    const Outcome badGap = Orlix("gap " + list + " 2 " + gap);
    EXPECT_EQ(badGap.status, 2) << "a refused value is a wrong command line, as in velt";
    EXPECT_TRUE(Has(badGap, "Gap must be a value between 0 and 30 second."));
  }
  // There is no entry 9 among three, so the removal fails with status 1.
  EXPECT_EQ(Orlix("remove " + list + " 9").status, 1);
  ASSERT_EQ(Orlix("remove " + list + " 2").status, 0);

  // Removing b leaves c as entry 2 and 125 + 4 = 129 s in all, which the JSON reports as whole
  // seconds.
  const Outcome json = Orlix("show --json " + list);
  ASSERT_EQ(json.status, 0);
  EXPECT_TRUE(Has(json, "\"number\":2,\"title\":\"Thirteen char\"")) << json.out;
  EXPECT_TRUE(Has(json, "\"gap\":0.5")) << json.out;
  EXPECT_TRUE(Has(json, "\"totalSeconds\":129")) << json.out;
}

TEST_F(OrlixCommand, AVanishedFileIsDroppedWithTheMessageAndTheRestKept) {
  const std::string list = Quoted(dir_.File("l.orx"));
  // One second of silence each. The list stores their paths, so deleting a file afterwards leaves
  // a dangling entry.
  const std::string a = Sound("a.wav", std::vector<std::int16_t>(2 * 44100));
  const std::string b = Sound("b.wav", std::vector<std::int16_t>(2 * 44100));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, a, b)).status, 0);
  ::unlink(a.c_str());
  // The message gives the file's name alone and then its full path in brackets. Numbering closes
  // up, so b becomes entry 1 and the count is 1.
  const Outcome shown = Orlix("show " + list);
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(Has(shown, "Cannot find file a.wav (" + a + ").\n File will be removed from the list."))
      << shown.out;
  EXPECT_TRUE(Has(shown, " 1. b.wav ")) << shown.out;
  EXPECT_TRUE(Has(shown, "1 soundfile,")) << shown.out;
  // show leaves the file alone; open saves the refreshed list.
  EXPECT_TRUE(Has(Orlix("show " + list), "Cannot find file"));
  // open drops the vanished entry and writes the list back, so the next show no longer finds
  // anything missing.
  ASSERT_EQ(Orlix("open " + list).status, 0);
  EXPECT_FALSE(Has(Orlix("show " + list), "Cannot find file"));
}

TEST_F(OrlixCommand, DamagedPlaylistsAndUnwritableEntriesAreRefused) {
  // These few bytes make the archive claim a count that the rest of the 9-byte file cannot hold.
  // Reading stops with status 1 and the reader's reason in the message.
  testing::WriteBytes(dir_.File("bad.orx"), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2});
  const Outcome bad = Orlix("show " + Quoted(dir_.File("bad.orx")));
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(
      Has(bad, "The playlist " + dir_.File("bad.orx") +
                   " cannot be read: it claims 4294967295 items, more than the rest of the file can hold."))
      << bad.out;

  const std::string list = Quoted(dir_.File("l.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  // A new playlist has no entries, and check reports that as a failure with status 1.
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
  // Without a title of its own the entry is named by its file's name, and the path is said once.
  ASSERT_EQ(Orlix("title " + list + " 1 ''").status, 0);
  ASSERT_EQ(Orlix("remove " + list + " 1").status, 0);
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, brief)).status, 0);
  const Outcome untitled = Orlix("check " + list);
  // The file was added again without --title, so the message names it brief.wav and gives its path
  // once, in brackets.
  EXPECT_TRUE(Has(untitled, "soundfile 1 - brief.wav (" + brief + ") is shorter")) << untitled.out;
  // A playlist that fails the checks gets neither a TOC nor a converted copy beside where the TOC
  // would go.
  EXPECT_EQ(Orlix("toc " + list).status, 1);
  EXPECT_FALSE(testing::FileExists(dir_.File("l.toc")));
  EXPECT_FALSE(testing::FileExists(dir_.File("l-01.wav")))
      << "a refused disc leaves no converted copy behind";
}

TEST_F(OrlixCommand, EntriesNotInCdFormatGoOnTheDiscAsConvertedCopies) {
  const std::string list = Quoted(dir_.File("c.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  // A mono ramp from -10000 upwards in steps of 1 that repeats every 20000 samples, so every
  // sample's value is known.
  std::vector<std::int16_t> ramp(44100 * 5);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<std::int16_t>(i % 20000 - 10000);
  const std::string mono = Sound("mono.wav", ramp, 1);
  // 5 s of stereo at 22050 Hz, which needs resampling to 44100 Hz.
  const std::string slow = Sound("slow.wav", testing::Sine(22050 * 5, 2, 441, 22050, 8000), 2, 22050);
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, mono)).status, 0);
  const Outcome one = Orlix("check " + list);
  ASSERT_EQ(one.status, 0) << one.out;
  // Entries that are not in CD format pass check, because they are converted for the disc.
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
  // At every 997th frame, the mono value must appear unchanged in both channels.
  for (std::size_t i = 0; i < ramp.size(); i += 997) {
    ASSERT_EQ(frames[2 * i], ramp[i]);
    ASSERT_EQ(frames[2 * i + 1], ramp[i]);
  }
  WaveFile resampled;
  ASSERT_TRUE(resampled.Open(dir_.File("c-02.wav"), kOpenRead));
  EXPECT_EQ(resampled.Header().samplesPerSec, 44100);
  // Resampling 22050 Hz to 44100 Hz keeps the playing time: 5 s becomes 44100*5 frames.
  EXPECT_EQ(resampled.GetLength(), 44100 * 5);

  // An archive master of 24 bits at 96 kHz becomes a 16-bit track with the master's sound.
  const std::string master = dir_.File("master.wav");
  {
    WaveFile file;
    ASSERT_TRUE(file.Open(master, kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, 96000, 24)));
    // Float samples for the 24-bit file; i/2 is the frame index, so both channels of a frame carry
    // the same value of a 1 kHz sine.
    std::vector<float> samples(2 * 96000 * 5);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] =
          static_cast<float>(12000.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i / 2) / 96000));
    ASSERT_EQ(file.WriteSamples(samples.data(), 96000 * 5), 96000 * 5);
    ASSERT_TRUE(file.FlushHeader());
  }
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, Quoted(master))).status, 0);
  const Outcome withMaster = Orlix("toc " + list);
  ASSERT_EQ(withMaster.status, 0) << withMaster.out;
  WaveFile track;
  ASSERT_TRUE(track.Open(dir_.File("c-03.wav"), kOpenRead));
  EXPECT_EQ(track.Header().bitsPerSample, 16);
  EXPECT_EQ(track.Header().samplesPerSec, 44100);
  ASSERT_EQ(track.GetLength(), 44100 * 5);
  std::vector<std::int16_t> cd(2 * 44100 * 5);
  ASSERT_EQ(track.Read(cd.data(), 44100 * 5), 44100 * 5);
  // Sums the squared differences between the left channel and the ideal 1 kHz sine at 44100 Hz
  // over seconds 1 to 4, leaving out the first and last second.
  double error = 0;
  for (std::int64_t n = 44100; n < 4 * 44100; ++n) {
    const double expected = 12000.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / 44100);
    error +=
        (cd[static_cast<std::size_t>(2 * n)] - expected) * (cd[static_cast<std::size_t>(2 * n)] - expected);
  }
  // Dither and the resampler's lowpass leave a few steps at most: the sound is the master's.
  EXPECT_LT(std::sqrt(error / (3 * 44100)), 3.0);
  // When cdrdao is installed, it must accept the TOC that names the three copies.
  if (testing::HaveProgram("cdrdao")) {
    EXPECT_EQ(testing::Run("cdrdao toc-info " + Quoted(dir_.File("c.toc")) + " >/dev/null 2>&1"), 0);
  }
}

TEST_F(OrlixCommand, ThreeCdFilesBecomeATocCdrdaoAcceptsAnImageAndTracksReadBack) {
  if (!testing::HaveProgram("cdrdao"))
    GTEST_SKIP() << "cdrdao is needed (scripts/install-deps.sh installs it)";
  const std::string list = Quoted(dir_.File("disc.orx"));
  // Lengths in stereo frames, where a CD frame is 588 of them. 4 s + 5 and 4 s + 1 end part-way
  // into a CD frame, while 5 s + 3 CD frames ends on a whole one, since 44100 = 75*588.
  const int lengths[3] = {44100 * 4 + 5, 44100 * 5 + 588 * 3, 44100 * 4 + 1};
  std::vector<std::int16_t> audio[3];
  ASSERT_EQ(Orlix("new " + list).status, 0);
  for (int i = 0; i < 3; ++i) {
    audio[i] = testing::Noise(2 * lengths[i], static_cast<std::uint32_t>(40 + i));
    ASSERT_EQ(Orlix(fmt::format("add {} {}", list, Sound(fmt::format("{}.wav", i), audio[i]))).status, 0);
  }
  ASSERT_EQ(Orlix("gap " + list + " 2 1.0").status, 0);  // 75 frames before track 3
  // The default gap of 2.0 s puts 150 frames before track 2, and entry 2's gap of 1.0 s puts 75
  // frames before track 3. Track 1's own pause is not part of the area built below.
  const int pauses[3] = {0, 150, 75};

  const Outcome check = Orlix("check " + list);
  EXPECT_EQ(check.status, 0) << check.out;
  const Outcome cue = Orlix("cue " + list);
  ASSERT_EQ(cue.status, 0) << cue.out;
  // Track 2's 150 frames show as PREGAP 0:2:0, that is 2 s, and track 1's index 1 lies 00:02:00
  // after its index 0.
  EXPECT_TRUE(Has(cue, "TRACK 2 AUDIO\nPREGAP 0:2:0\nINDEX 01 00:00:00\n")) << cue.out;
  EXPECT_TRUE(Has(cue, "track   1 index 00  00:00:00\ntrack   1 index 01  00:02:00\n")) << cue.out;

  // The samples of the whole program area: pauses as silence, every file padded to whole frames.
  std::vector<std::int16_t> area;
  std::vector<std::size_t> trackStart;  // in samples, at each index 1
  for (int i = 0; i < 3; ++i) {
    // Each pause is silence of 2*588 values per CD frame.
    area.resize(area.size() + static_cast<std::size_t>(2 * 588 * pauses[i]), 0);
    trackStart.push_back(area.size());
    area.insert(area.end(), audio[i].begin(), audio[i].end());
    // Pads with zeros to the next multiple of 1176 values, one CD frame. For example, track 1's
    // 2*176405 = 352810 values become 301*1176 = 353976.
    area.resize((area.size() + 1175) / 1176 * 1176, 0);
  }
  // A final start marks the end of the area, so each track's length is the difference between
  // neighbouring starts.
  trackStart.push_back(area.size());

  ASSERT_EQ(Orlix("toc " + list).status, 0);
  const std::string toc = dir_.File("disc.toc");
  EXPECT_EQ(testing::Run("cdrdao toc-info " + Quoted(toc) + " >/dev/null 2>&1"), 0);
  // The samples cdrdao reads through the TOC must equal the area built here, including the pauses
  // and the padding.
  const std::vector<std::int16_t> shown = testing::CdrdaoShowData(toc);
  EXPECT_EQ(shown.size(), area.size());
  EXPECT_TRUE(shown == area);

  // image writes disc.bin and disc.cue; read-track then reads each track of that image into
  // rip01.wav, rip02.wav and so on.
  ASSERT_EQ(Orlix("image " + list + " -o " + Quoted(dir_.File("disc.cue"))).status, 0);
  const Outcome read =
      Orlix("read-track " + Quoted(dir_.File("rip")) + " --source " + Quoted(dir_.File("disc.cue")));
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_TRUE(Has(read, "Reading track #3")) << read.out;
  for (int t = 0; t < 3; ++t) {
    const std::vector<std::uint8_t> rip = testing::ReadBytes(dir_.File(fmt::format("rip{:02}.wav", t + 1)));
    const std::size_t samples =
        trackStart[static_cast<std::size_t>(t) + 1] - trackStart[static_cast<std::size_t>(t)];
    // Each rip is a 44-byte header plus two bytes per value, from the track's index 1 up to the
    // next track's index 1, so the pause after a track and the padding before it are read with
    // that track.
    ASSERT_EQ(rip.size(), 44 + 2 * samples) << t;
    EXPECT_EQ(
        std::memcmp(rip.data() + 44, area.data() + trackStart[static_cast<std::size_t>(t)], 2 * samples), 0)
        << "track " << t + 1;
  }

  // No --device is given and no recorder is found, so write fails with status 1.
  const Outcome write = Orlix("write " + list);
  EXPECT_EQ(write.status, 1);
  EXPECT_TRUE(Has(write, "Unable to find a known CD-Recorder device!")) << write.out;
}

TEST_F(OrlixCommand, AnEntryIsConvertedOnceAndAgainOnlyWhenItsSourceChanges) {
  const std::string list = Quoted(dir_.File("c.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  const std::string cd = Sound("cd.wav", std::vector<std::int16_t>(2 * 44100 * 4, 5));
  const std::string slow = Sound("slow.wav", testing::Sine(22050 * 5, 2, 441, 22050, 8000), 2, 22050);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, cd, slow)).status, 0);

  // Entry 1 is already in CD format, so only entry 2 is converted, and its copy is kept in the
  // cache.
  const Outcome first = Orlix("check " + list);
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_TRUE(Has(first, "Converting file 2 of 2")) << first.out;
  EXPECT_FALSE(Has(first, "Converting file 1 of 2")) << first.out;
  const std::vector<std::string> cached = FilesIn(CacheFolder());
  ASSERT_EQ(cached.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(CacheFolder().c_str(), &st), 0);
  // The cache folder is for its owner only (0700), and the copy is readable and writable only by
  // its owner (0600).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((CacheFolder() + "/" + cached[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // No later action converts again while the source is unchanged, and the cache keeps the same
  // single file.
  for (const char* action : {"check", "cue", "toc", "toc", "image"}) {
    const Outcome again = Orlix(std::string(action) + " " + list);
    ASSERT_EQ(again.status, 0) << action << "\n" << again.out;
    EXPECT_FALSE(Has(again, "Converting")) << action << "\n" << again.out;
  }
  EXPECT_EQ(FilesIn(CacheFolder()), cached);

  // The same size and contents, another modification time: the copy is made anew, the old one goes.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Changes only the modification time, since the access time is UTIME_OMIT. This alone makes the
  // copy be made anew under another name, and the old one is removed, so one file remains.
  ASSERT_EQ(::utimensat(AT_FDCWD, slow.c_str(), times, 0), 0);
  const Outcome touched = Orlix("check " + list);
  ASSERT_EQ(touched.status, 0) << touched.out;
  EXPECT_TRUE(Has(touched, "Converting file 2 of 2")) << touched.out;
  const std::vector<std::string> now = FilesIn(CacheFolder());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now, cached);
}

TEST_F(OrlixCommand, TheCueSheetNamesOnlyFilesThatOutliveTheCommandAndSaysWhich) {
  const std::string list = Quoted(dir_.File("c.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  const std::string cd = Sound("cd.wav", std::vector<std::int16_t>(2 * 44100 * 4, 5));
  const std::string mono = Sound("mono.wav", std::vector<std::int16_t>(44100 * 4, 7), 1);
  ASSERT_EQ(Orlix(fmt::format("add {} {} {}", list, cd, mono)).status, 0);
  // The cue sheet goes to stdout and the note about the copy goes to stderr; both are read here
  // separately.
  const Streams cue = OrlixStreams("cue " + list, dir_.File("err"));
  ASSERT_EQ(cue.status, 0) << cue.out << cue.err;
  const std::vector<std::string> cached = FilesIn(CacheFolder());
  ASSERT_EQ(cached.size(), 1u);
  const std::string copy = CacheFolder() + "/" + cached[0];
  // The CD-format entry's FILE line names its own file, while the converted entry's line names the
  // cache's copy, which outlives the command.
  EXPECT_NE(cue.out.find("FILE \"" + cd + "\" WAVE\nTRACK 1 AUDIO"), std::string::npos) << cue.out;
  EXPECT_NE(cue.out.find("FILE \"" + copy + "\" WAVE\nTRACK 2 AUDIO"), std::string::npos) << cue.out;
  EXPECT_TRUE(testing::FileExists(copy));
  EXPECT_NE(cue.err.find("Entry 2 (" + mono +
                         ") is not in CD format: its FILE line names the CD-format copy kept in the cache, " +
                         copy + "."),
            std::string::npos)
      << cue.err;

  // A cache that is not private is not used: the cue sheet then names the source and says so.
  ASSERT_GT(std::filesystem::remove_all(cache_), 3u);
  const std::string elsewhere = dir_.File("elsewhere");
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(cache_ + "/velt");
  // velt/orlix is now a link to another folder. orlix refuses to use it, writes nothing there, and
  // the cue sheet names the mono source itself.
  std::filesystem::create_directory_symlink(elsewhere, CacheFolder());
  const Outcome linked = Orlix("cue " + list);
  ASSERT_EQ(linked.status, 0) << linked.out;
  EXPECT_TRUE(Has(linked, "is not a private folder of yours")) << linked.out;
  EXPECT_TRUE(Has(linked, "FILE \"" + mono + "\" WAVE\nTRACK 2 AUDIO")) << linked.out;
  EXPECT_TRUE(Has(linked, "Entry 2 is not in CD format and no converted copy is kept")) << linked.out;
  EXPECT_TRUE(FilesIn(elsewhere).empty());
}

TEST_F(OrlixCommand, ALinkPlantedInTheCacheIsReplacedNeverWrittenThrough) {
  const std::string list = Quoted(dir_.File("c.orx"));
  ASSERT_EQ(Orlix("new " + list).status, 0);
  const std::string mono = Sound("mono.wav", std::vector<std::int16_t>(44100 * 4, 7), 1);
  ASSERT_EQ(Orlix(fmt::format("add {} {}", list, mono)).status, 0);
  ASSERT_EQ(Orlix("check " + list).status, 0);
  const std::vector<std::string> cached = FilesIn(CacheFolder());
  ASSERT_EQ(cached.size(), 1u);
  const std::string entry = CacheFolder() + "/" + cached[0];

  // Another user's file, and a link to it under the name the next run will write.
  const std::string victim = dir_.File("someone-elses.txt");
  // The cached copy is replaced by a link, under the same name, that points to the other file.
  testing::WriteBytes(victim, {'m', 'i', 'n', 'e'});
  ASSERT_EQ(::unlink(entry.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), entry.c_str()), 0);
  // Each of these actions must put a regular file of its own at that name and leave the link's
  // target unchanged.
  for (const char* action : {"image", "check"}) {
    const Outcome run = Orlix(std::string(action) + " " + list);
    ASSERT_EQ(run.status, 0) << action << "\n" << run.out;
    EXPECT_EQ(testing::ReadBytes(victim), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'})) << action;
    struct stat st {};
    ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << action;
  }
  // The copy beside a TOC is put in place the same way.
  testing::WriteBytes(victim, {'m', 'i', 'n', 'e'});
  // A link placed where toc writes entry 1's copy beside the TOC.
  ASSERT_EQ(::symlink(victim.c_str(), dir_.File("c-01.wav").c_str()), 0);
  const Outcome toc = Orlix("toc " + list);
  ASSERT_EQ(toc.status, 0) << toc.out;
  EXPECT_EQ(testing::ReadBytes(victim), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  WaveFile beside;
  // c-01.wav is now a real converted wave with 2 channels, while the linked file still holds its
  // four bytes.
  ASSERT_TRUE(beside.Open(dir_.File("c-01.wav"), kOpenRead));
  EXPECT_EQ(beside.Header().channels, 2);
  // Nothing half-made is left under a name of its own either.
  for (const std::string& name : FilesIn(CacheFolder()))
    EXPECT_EQ(name.find(".part-"), std::string::npos) << name;

  // What a killed run left is removed once it is old; a copy being made now by another run stays.
  const std::string stale = entry + ".part-1-0";
  const std::string fresh = entry + ".part-2-0";
  testing::WriteBytes(stale, {1});
  testing::WriteBytes(fresh, {2});
  const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Both part files are named after the entry with ".part-" and two numbers. Only the one whose
  // modification time is set back counts as old and is removed.
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
  ASSERT_EQ(Orlix("check " + list).status, 0);
  EXPECT_FALSE(testing::FileExists(stale));
  EXPECT_TRUE(testing::FileExists(fresh));
}

TEST_F(OrlixCommand, ResultsAndConfirmationsGoToStdoutDiagnosticsToStderr) {
  const std::string list = Quoted(dir_.File("p.orx"));
  const std::string mono = Sound("mono.wav", std::vector<std::int16_t>(44100 * 4, 7), 1);
  struct Case {
    std::string arguments;
    int status;
    std::string out;  // on stdout, and not on stderr
    std::string err;  // on stderr, and not on stdout
  };
  // Results and confirmations are on stdout, while errors and progress are on stderr: check's
  // "Converting file 1 of 1" is on stderr while its verdict is on stdout.
  const std::vector<Case> cases = {
      {"new " + list, 0, "Created the empty playlist " + dir_.File("p.orx") + ".", ""},
      {"add " + list + " " + mono, 0, "Added 1 soundfile to", ""},
      {"add " + list + " " + Quoted(dir_.File("gone.wav")), 1, "", "Couldn't open a file"},
      {"title " + list + " 1 Side", 0, "Entry 1 is titled \"Side\" now.", ""},
      {"gap " + list + " 1 0.5", 0, "The gap after entry 1 is 0.5 s now.", ""},
      {"gap " + list + " 1 abc", 2, "", "Gap must be a value between 0 and 30 second."},
      {"show " + list, 0, " 1. Side", ""},
      {"check " + list, 0, "The playlist can be written to a CD: 1 track,", "Converting file 1 of 1"},
      {"toc " + list, 0, "Wrote " + dir_.File("p.toc") + ".", ""},
      {"up " + list + " 1", 1, "", "Entry 1 is at the top of the playlist already."},
      {"remove " + list + " 1", 0, "Removed entry 1 (Side)", ""},
      {"check " + list, 1, "", "The playlist is empty."},
  };
  for (const Case& c : cases) {
    const Streams run = OrlixStreams(c.arguments, dir_.File("err"));
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out << run.err;
    // Each expected text must be found on its own stream and must not appear on the other.
    if (!c.out.empty()) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arguments << "\nstdout: " << run.out;
      EXPECT_EQ(run.err.find(c.out), std::string::npos) << c.arguments << "\nstderr: " << run.err;
    }
    if (!c.err.empty()) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << "\nstderr: " << run.err;
      EXPECT_EQ(run.out.find(c.err), std::string::npos) << c.arguments << "\nstdout: " << run.out;
    }
  }
}

// Two processes adding to one playlist at once: each add reads, changes and writes the whole list, so
// without the playlist's lock one of two adds lost its entry.
TEST_F(OrlixCommand, TwoAddsAtOnceLoseNoEntry) {
  // 4410 stereo frames, 0.1 s of sound, in one file that every add uses.
  const std::string sound = Sound("a.wav", std::vector<std::int16_t>(2 * 4410, 100));
  const std::string list = dir_.File("list.orx");
  ASSERT_EQ(Orlix("new " + list).status, 0);
  constexpr int kEach = 30;
  // A background shell loop of kEach adds titled prefix1 to prefixN. Any stderr output or failing
  // exit goes to the log, so an empty log means every add succeeded.
  const auto loop = [&](const std::string& prefix) {
    return "(for i in $(seq 1 " + std::to_string(kEach) + "); do " + ORLIX_EXECUTABLE + " add " + list + " " +
           sound + " --title " + prefix + "$i </dev/null >/dev/null 2>>" + dir_.File("log") +
           " || echo FAILED >>" + dir_.File("log") + "; done) & ";
  };
  // Both loops run at the same time, and wait returns once both are done.
  ASSERT_EQ(testing::Run(loop("a") + loop("b") + "wait"), 0);
  const auto log = testing::ReadBytes(dir_.File("log"));
  EXPECT_TRUE(log.empty()) << std::string(log.begin(), log.end());
  const Outcome shown = Orlix("show " + list + " --json");
  ASSERT_EQ(shown.status, 0) << shown.out;
  // All 60 titles, a1 to a30 and b1 to b30, must be in the list.
  for (int i = 1; i <= kEach; ++i) {
    for (const char* prefix : {"a", "b"}) {
      const std::string title = prefix + std::to_string(i);
      EXPECT_TRUE(Has(shown, "\"" + title + "\"")) << title << " was lost";
    }
  }
}

// A file-size limit (ulimit -f) fails the write as a full disk would: orlix says so and exits 1
// instead of dying by SIGXFSZ with the playlist half written.
TEST(OrlixFileSizeLimit, AFailedWriteIsReportedNotASignal) {
  testing::ScratchDir dir;
  const std::string list = dir.File("p.orx");
  ASSERT_EQ(testing::RunProgram(ORLIX_EXECUTABLE, "new " + testing::Quoted(list)).status, 0);
  testing::WriteCanonicalWave(dir.File("a.wav"), 2, 44100, 16, testing::Sine(44100 * 5, 2, 440, 44100, 8000));
  // The playlist's bytes before the failing add, kept to show that the add leaves them unchanged.
  const std::vector<std::uint8_t> before = testing::ReadBytes(list);
  // ulimit -f 0 in the same shell allows no file to grow, so writing the new list fails.
  const testing::ProgramOutcome added = testing::RunProgram(
      ORLIX_EXECUTABLE, "add " + testing::Quoted(list) + " " + testing::Quoted(dir.File("a.wav")),
      {.prefix = "ulimit -f 0; "});
  EXPECT_EQ(added.status, 1) << added.out;
  // The message names the list and says it was not changed, and the exit status is 1 rather than
  // death by a signal.
  EXPECT_TRUE(testing::Has(added, "Disk full. " + list + " was not changed.")) << added.out;
  EXPECT_EQ(testing::ReadBytes(list), before) << "the playlist stays as it was";
}

}  // namespace
}  // namespace velt
