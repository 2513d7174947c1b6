// The stores the program keeps (NoisePrint library, presets, soundtrees) and its temporary files, end to
// end: two processes at once, damaged and cut-off files, full disks, signals.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;
using testing::FileExists;
using testing::Quoted;

// Each test gets its own ScratchDir, and every velt run is pointed at a data folder and a TMPDIR
// inside it, so the stores and temporaries a test sees are only those its own runs made.
class Stores : public ::testing::Test {
 protected:
  // Space-separated VAR=value pairs. They serve as RunProgram's environment, as a command prefix
  // inside Loop, and after "export" in the full-disk script, so the same two folders hold in all
  // three.
  std::string Environment() const {
    return "VELT_DATA_DIR=" + dir.File("data") + " TMPDIR=" + dir.File("tmp");
  }
  // The prefix is shell text run before velt in the same command, such as a ulimit and a trap.
  // This keeps a limit on that one run and not on the test process.
  Outcome Velt(const std::string& arguments, const std::string& prefix = {}) {
    return testing::RunProgram(VELT_EXECUTABLE, arguments, {.environment = Environment(), .prefix = prefix});
  }
  // A shell loop of velt commands ("$i" is the round), as a background job of the script.
  std::string Loop(int rounds, const std::string& arguments) const {
    // Standard input comes from /dev/null, so a command that would ask a question gets no answer.
    // Every round appends to one shared log, and a nonzero exit adds "FAILED <round>". The
    // trailing "& " puts the loop in the background, so two Loops followed by "wait" run side by
    // side. Because a bare wait exits 0, a failed round shows only in the log.
    return "(for i in $(seq 1 " + std::to_string(rounds) + "); do " + Environment() + " " + VELT_EXECUTABLE +
           " " + arguments + " </dev/null >>" + dir.File("log") + " 2>&1 || echo \"FAILED $i\" >>" +
           dir.File("log") + "; done) & ";
  }
  // Reads the whole shared log as text, both to search for FAILED and to print with a failing
  // check.
  std::string Log() const {
    const auto bytes = testing::ReadBytes(dir.File("log"));
    return std::string(bytes.begin(), bytes.end());
  }
  // Writes a mono 16-bit canonical wave of noise with seconds * rate frames, truncated. For
  // example, the defaults give 8000 * 2 = 16000 frames. Returns the full path.
  std::string Sound(const std::string& name, int rate = 8000, double seconds = 2) {
    const std::string path = dir.File(name);
    testing::WriteCanonicalWave(path, 1, rate, 16,
                                testing::Noise(static_cast<std::int64_t>(seconds * rate), 3, 2000));
    return path;
  }
  // Lists only the top level of the tmp folder, so an empty result means the run left nothing in
  // TMPDIR.
  std::vector<std::string> TemporaryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp")))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // Makes tmp before any run, because velt is given it as TMPDIR and TemporaryNames iterates it.
  // The data folder is not made here.
  void SetUp() override { std::filesystem::create_directories(dir.File("tmp")); }

  testing::ScratchDir dir;
};

// The two loops take 14 prints each at the same time, named a1..a14 and b1..b14, from the same
// first second of one take.
TEST_F(Stores, TwoNoisePrintTakesAtOnceLoseNoNoisePrint) {
  const std::string take = Sound("take.wav");
  constexpr int kEach = 14;  // two of them fill 28 of the library's 30 places
  ASSERT_EQ(testing::Run(Loop(kEach, "noiseprint take " + take + " --block 0:1.0 --name a$i") +
                         Loop(kEach, "noiseprint take " + take + " --block 0:1.0 --name b$i") + "wait"),
            0);
  // Each run must succeed on its own, not just leave its name behind.
  EXPECT_EQ(Log().find("FAILED"), std::string::npos) << Log();
  const Outcome list = Velt("noiseprint list");
  ASSERT_EQ(list.status, 0) << list.out;
  for (int i = 1; i <= kEach; ++i) {
    for (const char* prefix : {"a", "b"}) {
      const std::string name = prefix + std::to_string(i);
      // The spaces around the name keep "a1" from matching inside "a10" through "a14".
      EXPECT_TRUE(Has(list, " " + name + " ")) << name << " was lost:\n" << list.out;
    }
  }
  // Every entry's audition sample is its own.
  EXPECT_TRUE(FileExists(dir.File("data/" + std::to_string(2 * kEach) + ".nps")));
}

TEST_F(Stores, TwoPresetAddsAtOnceLoseNoPreset) {
  // A kEach of 13 gives 26 adds: a1..a13 and b1..b13, each with ten gains.
  constexpr int kEach = 13;  // with the 4 factory presets, 30 in all
  const std::string gains = " --gains 1,2,3,4,5,6,7,8,9,10";
  ASSERT_EQ(testing::Run(Loop(kEach, "eq-preset add a$i" + gains) + Loop(kEach, "eq-preset add b$i" + gains) +
                         "wait"),
            0);
  EXPECT_EQ(Log().find("FAILED"), std::string::npos) << Log();
  const Outcome list = Velt("eq-preset list");
  ASSERT_EQ(list.status, 0) << list.out;
  // 4 factory presets plus 26 added make 30. A single add lost by the two writers would show "29
  // of 30".
  EXPECT_TRUE(Has(list, "(30 of 30 presets")) << list.out;
}

TEST_F(Stores, TwoRunsIntoOneSoundtreeNeverShareAMember) {
  // The default is 8000 Hz for 2 s. The path is rebuilt below, so the return value is not kept.
  Sound("TAKE.WAV");
  const Outcome registered = Velt("register --yes " + dir.File("TAKE.WAV"));
  ASSERT_EQ(registered.status, 0) << registered.out;
  // Registering TAKE.WAV makes TAKE__00.WAV, which is the root that both loops filter.
  const std::string root = dir.File("TAKE__00.WAV");
  constexpr int kEach = 20;
  // With no output name, each lowpass and highpass run writes the next free member of the tree.
  // Forty runs in total race for numbers 01 to 40.
  ASSERT_EQ(testing::Run(Loop(kEach, "filter lowpass " + root + " --yes") +
                         Loop(kEach, "filter highpass " + root + " --yes") + "wait"),
            0);
  const Outcome tree = Velt("tree " + root + " --json");
  ASSERT_EQ(tree.status, 0) << tree.out;
  const std::vector<std::uint8_t> original = testing::ReadBytes(root);
  // Each number from 01 to 40 needs its wave and .INF companion. Each wave must be the root's
  // size, since these filters keep length and format. The tree JSON must list it as a node.
  for (int n = 1; n <= 2 * kEach; ++n) {
    const std::string member = dir.File(fmt::format("TAKE__{:02}.WAV", n));
    EXPECT_TRUE(FileExists(member)) << member << "\n" << Log();
    EXPECT_TRUE(FileExists(dir.File(fmt::format("TAKE__{:02}.INF", n)))) << n;
    EXPECT_EQ(testing::FileSize(member), static_cast<std::int64_t>(original.size())) << member;
    // The trailing comma keeps node 1 from matching in node 10 through 19.
    EXPECT_TRUE(Has(tree, fmt::format("\"node\":{},", n))) << n << " is not in the tree";
  }
  // Member 41 must be absent, so the 40 runs made exactly 40 members and no number was skipped.
  EXPECT_FALSE(FileExists(dir.File(fmt::format("TAKE__{:02}.WAV", 2 * kEach + 1)))) << Log();
  // No run was handed a member another one was writing: each wrote its own, none failed.
  EXPECT_EQ(Log().find("FAILED"), std::string::npos) << Log();
}

// A presets file cut short (a full disk, a killed save) once gave 0 dB gains: a flat curve with exit 0.
TEST_F(Stores, ACutOffPresetsFileIsDamagedAndSetAsideBeforeAChange) {
  const std::string take = Sound("take.wav", 44100, 1);
  // Listing creates the presets file when it is not there yet, so there is a file to cut short.
  ASSERT_EQ(Velt("eq-preset list").status, 0);
  const std::string path = dir.File("data/vazivur.eql");
  std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
  // A file longer than 4096 bytes keeps its first 4096. A shorter one keeps half, so 3000 bytes
  // become 1500. Either way the end is lost.
  bytes.resize(4096 < bytes.size() ? 4096 : bytes.size() / 2);
  testing::WriteBytes(path, bytes);

  // Using a preset from the damaged file must fail, name the file and where it stops, and write no
  // output.
  const Outcome eq = Velt("eq " + take + " " + dir.File("out.wav") + " --preset 'Rumble cut'");
  EXPECT_NE(eq.status, 0) << eq.out;
  EXPECT_TRUE(Has(eq, "The presets file " + path + " is damaged (it is cut off after")) << eq.out;
  EXPECT_FALSE(FileExists(dir.File("out.wav")));
  // Listing a damaged file exits 1.
  EXPECT_EQ(Velt("eq-preset list").status, 1);
  // Neither the failed eq nor the failed list may rewrite the file.
  EXPECT_EQ(testing::ReadBytes(path), bytes) << "a look changes nothing";

  // A change goes ahead. It moves the damaged file aside, with its bytes unchanged, and starts a
  // fresh file.
  const Outcome add = Velt("eq-preset add Mine --gains 1,2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(add.status, 0) << add.out;
  EXPECT_TRUE(Has(add, "The damaged presets file was kept as " + path + ".damaged-")) << add.out;
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("data"))) {
    // rfind with position 0 tests for the prefix. The part after "damaged-" is not fixed, so the
    // aside file is found by scanning.
    if (entry.path().filename().string().rfind("vazivur.eql.damaged-", 0) == 0) aside = entry.path().string();
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(testing::ReadBytes(aside), bytes) << "the damaged file is kept as it was";
  const Outcome list = Velt("eq-preset list");
  EXPECT_EQ(list.status, 0) << list.out;
  // 4 factory presets plus Mine make 5, and the factory ones are back.
  EXPECT_TRUE(Has(list, "(5 of 30 presets")) << list.out;
  EXPECT_TRUE(Has(list, "Rumble cut")) << list.out;
}

TEST_F(Stores, ATakeWhoseAuditionSampleCannotBeWrittenFails) {
  const std::string take = Sound("take.wav", 44100, 2);
  ASSERT_EQ(Velt("noiseprint take " + take + " --block 0:1.0 --name First").status, 0);
  // A copy of the library after the first take, to compare with after the failed one.
  const std::vector<std::uint8_t> library = testing::ReadBytes(dir.File("data/vazivur.npl"));
  // Half a second at 44100 Hz is 88 KB; 40 KB is all the disk has.
  const Outcome full =
      Velt("noiseprint take " + take + " --block 0:1.0 --name Second", "ulimit -f 40; trap '' XFSZ; ");
  // With XFSZ ignored, a write past the file-size limit fails with an error instead of killing
  // velt. The exit status 1 is therefore velt's own answer.
  EXPECT_EQ(full.status, 1) << full.out;
  // The message names the audition sample file that could not be written, data/0.nps.
  EXPECT_TRUE(Has(full, "The audition sample " + dir.File("data/0.nps") + " could not be written"))
      << full.out;
  // The failed take leaves the library byte-for-byte as it was after First.
  EXPECT_EQ(testing::ReadBytes(dir.File("data/vazivur.npl")), library);
  const Outcome list = Velt("noiseprint list");
  EXPECT_TRUE(Has(list, " First ")) << list.out;
  EXPECT_FALSE(Has(list, "Second")) << list.out;
  // No name containing ".new" may stay in the data folder after the failure.
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("data"))) {
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
  }
}

// A real full disk: the data folder on a 3 MB file system that is then filled up.
TEST_F(Stores, ARealFullDiskLeavesTheStoresAsTheyWere) {
  // unshare -rm gives a user namespace mapped to root and a private mount namespace. Without them
  // the tmpfs cannot be mounted, so the test is skipped.
  if (testing::Run("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string take = Sound("take.wav", 44100, 2);
  const std::string data = dir.File("data");
  // The mount point must exist before tmpfs is mounted on it.
  std::filesystem::create_directories(data);
  // Exit codes 90 to 93 mark a setup step that failed. The first filler asks for 4 MB on a 3 MB
  // file system and stops when it is full. The second fills what is left. Each After command then
  // prints its exit status, cmp compares each store with its copy saved in tmp, both lists must
  // still read, and ls -a shows what is left in the folder.
  const std::string script =
      "mount -t tmpfs -o size=3m tmpfs " + data + " || exit 90; " + "export " + Environment() + "; " +
      VELT_EXECUTABLE + " eq-preset add Before --gains 1,2,3,4,5,6,7,8,9,10 >/dev/null || exit 91; " +
      VELT_EXECUTABLE + " noiseprint take " + take + " --block 0:1.0 --name Before >/dev/null || exit 92; " +
      "cp " + data + "/vazivur.eql " + data + "/vazivur.npl " + dir.File("tmp") + "/ || exit 93; " +
      "head -c 4000000 /dev/zero > " + data + "/filler 2>/dev/null; " +
      // Whatever a few bytes left can hold.
      "head -c 1000000 /dev/zero > " + data + "/filler2 2>/dev/null; " + VELT_EXECUTABLE +
      " eq-preset add After --gains 1,2,3,4,5,6,7,8,9,10; echo \"eq $?\"; " + VELT_EXECUTABLE +
      " noiseprint take " + take + " --block 0:1.0 --name After; echo \"np $?\"; " + "cmp " + data +
      "/vazivur.eql " + dir.File("tmp") + "/vazivur.eql && echo eql-same; " + "cmp " + data +
      "/vazivur.npl " + dir.File("tmp") + "/vazivur.npl && echo npl-same; " + VELT_EXECUTABLE +
      " eq-preset list >/dev/null && echo eql-readable; " + VELT_EXECUTABLE +
      " noiseprint list >/dev/null && echo npl-readable; ls -a " + data;
  // The mount exists only in the namespace of this one sh, so it goes away when the script ends.
  const Outcome outcome = testing::RunProgram("unshare", "-rm sh -c " + Quoted(script));
  ASSERT_NE(outcome.status, 90) << "tmpfs could not be mounted: " << outcome.out;
  // Statuses 91 to 93 mean a store could not be set up or copied before the disk was filled.
  ASSERT_LT(outcome.status, 91) << outcome.out;
  // Both changes on the full disk exit 1, and one of them reports "Disk full.".
  EXPECT_TRUE(Has(outcome, "eq 1")) << outcome.out;
  EXPECT_TRUE(Has(outcome, "np 1")) << outcome.out;
  EXPECT_TRUE(Has(outcome, "Disk full.")) << outcome.out;
  for (const char* line : {"eql-same", "npl-same", "eql-readable", "npl-readable"})
    EXPECT_TRUE(Has(outcome, line)) << line << "\n" << outcome.out;
  // The ls -a listing at the end must show no leftover ".new" file.
  EXPECT_FALSE(Has(outcome, ".new")) << outcome.out;
}

// The temporaries of a two-pass run (named unguessably, made exclusively) are gone after it.
TEST_F(Stores, ALinearPhaseRunLeavesNoTemporaryBehind) {
  // The source is 8000 Hz and 1 s, so 8000 frames, which keeps the two-pass runs short.
  const std::string shorter = Sound("short.wav", 8000, 1);
  const Outcome done =
      Velt("filter lowpass " + shorter + " " + dir.File("short-out.wav") + " --linear-phase");
  EXPECT_EQ(done.status, 0) << done.out;
  // A linear-phase lowpass leaves nothing in TMPDIR after a successful run.
  EXPECT_TRUE(TemporaryNames().empty());
  const Outcome eq =
      Velt("eq " + shorter + " " + dir.File("eq-out.wav") + " --preset 'Rumble cut' --linear-phase");
  EXPECT_EQ(eq.status, 0) << eq.out;
  // An eq run with a preset and linear phase also leaves TMPDIR empty.
  EXPECT_TRUE(TemporaryNames().empty());
}

}  // namespace
}  // namespace velt
