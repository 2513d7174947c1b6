// Files the user keeps are never lost to a run: an existing destination is replaced only with the
// user's word, a failed write never ends as success, a result the format cannot hold is refused
// before it starts, and a file-size limit stops a run with its reason. The built program on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/detection_file.h"
#include "core/wave_file.h"
#include "run/run_session.h"
#include "run/tool_registry.h"
#include "shell/all_tools.h"
#include "soundtree/registry.h"
#include "soundtree/soundtree_file.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::FileExists;
using testing::Quoted;
using testing::ReadBytes;
using testing::ScratchDir;
using Outcome = testing::ProgramOutcome;

Outcome Velt(const std::string& arguments, const testing::RunOptions& options = {}) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments, options);
}

constexpr std::int64_t kFrames = 30000;

// Hiss alone (a NoisePrint can be taken from its first 12000 samples), then a tone over it.
void WriteTake(const std::string& path, double frequency = 440) {
  std::vector<std::int16_t> samples = testing::Sine(kFrames, 1, frequency, 44100, 8000);
  const std::vector<std::int16_t> hiss = testing::Noise(kFrames, 5, 400);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>((i < 12000 ? 0 : samples[i]) + hiss[i]);
  testing::WriteCanonicalWave(path, 1, 44100, 16, samples);
}

// Empty when the soundfile holds `frames` frames and its header describes exactly what the file holds;
// else what is wrong.
std::string WholeSoundfile(const std::string& path, std::int64_t frames) {
  if (!FileExists(path)) return path + " is missing";
  WaveFile file;
  if (!file.Open(path, kOpenRead)) return path + " does not open";
  const std::int64_t size = testing::FileSize(path);
  if (file.GetLength() != frames) {
    return path + " holds " + std::to_string(file.GetLength()) + " frames, not " + std::to_string(frames);
  }
  if (file.DataOffset() + file.Header().dataSize != size)
    return path + ": the header does not describe the file";
  return {};
}

// Empty when the detection file opens, is sound and has `frames` entries.
std::string WholeDetectionFile(const std::string& path, std::int64_t frames) {
  if (!FileExists(path)) return path + " is missing";
  DetectionFile file;
  if (!file.Open(path, kOpenRead)) return path + " does not open";
  if (file.GetLength() != frames) return path + " has " + std::to_string(file.GetLength()) + " entries";
  if (!file.CheckInvariants().problems.empty()) return path + " is damaged";
  return {};
}

// ---- Destinations the user named -------------------------------------------------------------------

struct GlobCase {
  const char* command;  // the command before the glob
  bool detectionFile;   // the run writes DST.det beside its result
};

// `velt declick side*.wav` with two files names side2.wav as the destination of side1.wav.
TEST(SafeDestinations, AGlobNeverTurnsAnOriginalIntoADestination) {
  for (const GlobCase& c : {GlobCase{"declick", true}, GlobCase{"filter highpass", false},
                            GlobCase{"dehiss", false}, GlobCase{"resample --rate 22050", false}}) {
    SCOPED_TRACE(c.command);
    ScratchDir dir;
    WriteTake(dir.File("side1.wav"), 440);
    WriteTake(dir.File("side2.wav"), 660);
    const std::vector<std::uint8_t> original = ReadBytes(dir.File("side2.wav"));
    for (const char* answer : {"", " -y"}) {
      const Outcome run = Velt(std::string(c.command) + " side*.wav" + answer, {.folder = dir.path()});
      EXPECT_EQ(run.status, 4) << run.out;
      EXPECT_TRUE(Has(run,
                      "side2.wav already exists and was left as it was; nothing was written (--replace "
                      "replaces it)."))
          << run.out;
      EXPECT_FALSE(Has(run, "written to")) << run.out;
      EXPECT_EQ(ReadBytes(dir.File("side2.wav")), original) << "the original is untouched" << answer;
      EXPECT_FALSE(FileExists(dir.File("side2.det")));
    }
    // The user's word: the file is replaced by the result.
    const Outcome replaced = Velt(std::string(c.command) + " side*.wav --replace", {.folder = dir.path()});
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_NE(ReadBytes(dir.File("side2.wav")), original);
    EXPECT_EQ(FileExists(dir.File("side2.det")), c.detectionFile);
  }
}

TEST(SafeDestinations, ATestRunKeepsAnExistingTestOutputUnlessToldToReplaceIt) {
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  WriteTake(dir.File("try.wav"), 660);
  const std::vector<std::uint8_t> before = ReadBytes(dir.File("try.wav"));
  const Outcome kept =
      Velt("dehiss take.wav --test-at 20000 --test-output try.wav -y", {.folder = dir.path()});
  EXPECT_EQ(kept.status, 4) << kept.out;
  EXPECT_TRUE(Has(kept, "try.wav already exists and was left as it was")) << kept.out;
  EXPECT_EQ(ReadBytes(dir.File("try.wav")), before);
  const Outcome replaced =
      Velt("dehiss take.wav --test-at 20000 --test-output try.wav --replace", {.folder = dir.path()});
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_NE(ReadBytes(dir.File("try.wav")), before);
}

TEST(SafeDestinations, TheDetectionFileBesideTheDestinationKeepsItsMarks) {
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  // Hand-made marks beside a destination that does not exist (yet), and a detection file given by name.
  for (const std::string& marks : {dir.File("clean.det"), dir.File("marks.det")}) {
    SCOPED_TRACE(marks);
    {
      DetectionFile file;
      ASSERT_TRUE(file.Open(marks, kOpenCreateReadWrite));
      const std::vector<std::uint8_t> bits(kFrames, 0x02);
      ASSERT_EQ(file.Write(bits.data(), kFrames), kFrames);
    }
    const std::vector<std::uint8_t> kept = ReadBytes(marks);
    const std::string det = marks == dir.File("marks.det") ? " --det " + Quoted(marks) : "";
    const Outcome run =
        Velt("declick -y " + Quoted(dir.File("take.wav")) + " " + Quoted(dir.File("clean.wav")) + det);
    EXPECT_EQ(run.status, 4) << run.out;
    EXPECT_TRUE(Has(run, marks + " already exists and was left as it was")) << run.out;
    EXPECT_EQ(ReadBytes(marks), kept);
    EXPECT_FALSE(FileExists(dir.File("clean.wav"))) << "nothing was written";

    const Outcome replaced =
        Velt("declick --replace " + Quoted(dir.File("take.wav")) + " " + Quoted(dir.File("clean.wav")) + det);
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_NE(ReadBytes(marks), kept);
    EXPECT_EQ(WholeDetectionFile(marks, kFrames), "");
    std::filesystem::remove(dir.File("clean.wav"));
  }
}

TEST(SafeDestinations, ADetectionFileNamedAsASoundfileIsRefusedBeforeAnythingIsTouched) {
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  WriteTake(dir.File("clean.wav"), 660);
  const std::vector<std::uint8_t> take = ReadBytes(dir.File("take.wav"));
  const std::vector<std::uint8_t> clean = ReadBytes(dir.File("clean.wav"));
  for (const std::string& det : {std::string("take.wav"), std::string("clean.wav")}) {
    for (const char* replace : {"", " --replace"}) {
      const Outcome run = Velt("declick take.wav clean.wav --det " + det + replace, {.folder = dir.path()});
      EXPECT_EQ(run.status, 2) << run.out;
      EXPECT_TRUE(Has(run, "The detection file " + det + " is the source or the destination")) << run.out;
      EXPECT_FALSE(Has(run, "already exists")) << "refused before any question: " << run.out;
    }
  }
  EXPECT_EQ(ReadBytes(dir.File("take.wav")), take);
  EXPECT_EQ(ReadBytes(dir.File("clean.wav")), clean);
}

// The question itself, as a front end with a person at it answers it: Yes replaces, No keeps.
TEST(SafeDestinations, TheSessionAsksBeforeItReplacesANamedFile) {
  ToolCatalog catalog;
  shell::RegisterAllRecords(catalog);
  ToolRegistry registry;
  shell::AddAllTools(registry);
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  for (const char* answer : {"&No", "&Yes"}) {
    SCOPED_TRACE(answer);
    WriteTake(dir.File("clean.wav"), 660);
    const std::vector<std::uint8_t> before = ReadBytes(dir.File("clean.wav"));
    testing::ScriptedUserInterface ui;
    ui.Answer(kReplaceNamedKey, answer);
    ui.Answer(kReplaceNamedDetectionKey, answer);
    SessionRequest request;
    request.source = dir.File("take.wav");
    request.destination = dir.File("clean.wav");
    request.offerRegistration = false;
    QuietObserver observer;
    RunSession session(ui, catalog, observer);
    const std::unique_ptr<Tool> tool = registry.Make("declick");
    const RunOutcome outcome = session.Run(*tool, tool->Parameters().Defaults(), request);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0].text, "The file " + dir.File("clean.wav") +
                                    " already exists. Do you want to replace it with the result?");
    if (std::string(answer) == "&No") {
      EXPECT_EQ(outcome.end, SessionEnd::Cancelled);
      EXPECT_EQ(outcome.kept, dir.File("clean.wav"));
      EXPECT_EQ(ReadBytes(dir.File("clean.wav")), before);
    } else {
      EXPECT_EQ(outcome.end, SessionEnd::Done);
      EXPECT_EQ(WholeSoundfile(dir.File("clean.wav"), kFrames), "");
    }
  }
  // A range run keeps its destination outside the range: it is not asked about (its own questions are).
  testing::ScriptedUserInterface ui;
  SessionRequest request;
  request.source = dir.File("take.wav");
  request.destination = dir.File("clean.wav");
  request.range = RunRange{5000, 20000};
  request.offerRegistration = false;
  QuietObserver observer;
  RunSession session(ui, catalog, observer);
  const std::unique_ptr<Tool> tool = registry.Make("declick");
  EXPECT_EQ(session.Run(*tool, tool->Parameters().Defaults(), request).end, SessionEnd::Done)
      << (ui.errors.empty() ? "" : ui.errors[0]);
  EXPECT_TRUE(ui.asked.empty());
}

// A person at a terminal answers the question even when -y was given; `script` lends the run a terminal.
TEST(SafeDestinations, AYesTypedAtATerminalReplaces) {
  if (!testing::HaveProgram("script")) GTEST_SKIP() << "no script(1) to lend a terminal";
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  for (const char* typed : {"n", "y"}) {
    WriteTake(dir.File("clean.wav"), 660);
    const std::vector<std::uint8_t> before = ReadBytes(dir.File("clean.wav"));
    const std::string velt = std::string(VELT_EXECUTABLE) + " filter highpass -y take.wav clean.wav";
    const int status =
        testing::Run("cd " + Quoted(dir.path()) + " && printf '" + typed + "\\n' | script -qec " +
                     Quoted(velt) + " /dev/null > " + Quoted(dir.File("out.txt")) + " 2>&1");
    const std::vector<std::uint8_t> printed = ReadBytes(dir.File("out.txt"));
    const std::string out(printed.begin(), printed.end());
    EXPECT_NE(out.find("Do you want to replace it with the result?"), std::string::npos) << out;
    if (std::string(typed) == "n") {
      EXPECT_EQ(status, 4) << out;
      EXPECT_EQ(ReadBytes(dir.File("clean.wav")), before);
    } else {
      EXPECT_EQ(status, 0) << out;
      EXPECT_NE(ReadBytes(dir.File("clean.wav")), before);
    }
  }
}

// ---- velt rm --------------------------------------------------------------------------------------

TEST(SafeDestinations, RmWithoutATerminalAndWithoutYesDeletesNothing) {
  ScratchDir dir;
  WriteTake(dir.File("TAKE.WAV"));
  ASSERT_EQ(Velt("register --yes " + Quoted(dir.File("TAKE.WAV"))).status, 0);
  const std::string member = dir.File("TAKE__01.WAV");
  const Outcome declick = Velt("declick " + Quoted(dir.File("TAKE__00.WAV")));
  ASSERT_EQ(declick.status, 0) << declick.out;
  const std::vector<std::string> files = {member, dir.File("TAKE__01.DET"), dir.File("TAKE__01.INF"),
                                          dir.File("TAKE__.SFM")};
  std::vector<std::vector<std::uint8_t>> before;
  for (const std::string& file : files)
    before.push_back(ReadBytes(file));

  const Outcome asked = Velt("rm " + Quoted(member));
  EXPECT_EQ(asked.status, 4) << asked.out;
  EXPECT_TRUE(Has(asked, "Nothing was deleted (" + member + " stays); --yes deletes without asking."))
      << asked.out;
  EXPECT_FALSE(Has(asked, "Deleted"));
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(ReadBytes(files[i]), before[i]) << files[i];

  const Outcome root = Velt("rm --tree " + Quoted(dir.File("TAKE__.SFM")));
  EXPECT_EQ(root.status, 4) << root.out;
  EXPECT_TRUE(FileExists(dir.File("TAKE__00.WAV")));

  const Outcome deleted = Velt("rm --yes " + Quoted(member));
  EXPECT_EQ(deleted.status, 0) << deleted.out;
  EXPECT_TRUE(Has(deleted, "Deleted " + member + " and its node.")) << deleted.out;
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(FileExists(files[i])) << files[i];
}

// ---- The 2 GB limit -------------------------------------------------------------------------------

// A soundfile of `bytes` bytes of samples whose data is a hole: no disk is used, only the header is read.
void WriteSparseWave(const std::string& path, int channels, int rate, std::uint32_t bytes) {
  std::vector<std::uint8_t> header;
  testing::PutId(header, "RIFF");
  testing::PutU32(header, bytes + 36);
  testing::PutId(header, "WAVE");
  testing::PutId(header, "fmt ");
  testing::PutU32(header, 16);
  testing::PutU16(header, 1);
  testing::PutU16(header, static_cast<std::uint16_t>(channels));
  testing::PutU32(header, static_cast<std::uint32_t>(rate));
  testing::PutU32(header, static_cast<std::uint32_t>(rate * channels * 2));
  testing::PutU16(header, static_cast<std::uint16_t>(channels * 2));
  testing::PutU16(header, 16);
  testing::PutId(header, "data");
  testing::PutU32(header, bytes);
  testing::WriteBytes(path, header);
  std::filesystem::resize_file(path, 44 + static_cast<std::uintmax_t>(bytes));
}

TEST(SafeDestinations, AResultPastTwoGigabytesIsRefusedBeforeItStarts) {
  ScratchDir dir;
  const std::string mono = dir.File("long.wav");
  WriteSparseWave(mono, 1, 44100, 1200u * 1000 * 1000);  // 1.2 GB: 3 h 47 min of mono
  const std::string raw = dir.File("long.raw");
  testing::WriteBytes(raw, {});
  std::filesystem::resize_file(raw, 2147483640);  // a soundfile's most, but with a header 40 bytes more
  struct Case {
    std::string arguments;
    std::string tool;
  };
  const std::vector<Case> cases = {
      {"stereo " + Quoted(mono) + " " + Quoted(dir.File("out.wav")), "Stereo"},
      {"cd-format " + Quoted(mono) + " " + Quoted(dir.File("out.wav")), "CD Format"},
      {"resample --rate 96000 " + Quoted(mono) + " " + Quoted(dir.File("out.wav")), "Resample"},
      // 2147483640 bytes of samples: the length allows it, the header does not.
      {"trim-length --percent 178.95697 " + Quoted(mono) + " " + Quoted(dir.File("out.wav")), ""},
      {"raw2wav " + Quoted(raw) + " " + Quoted(dir.File("out.wav")), "RAW to WAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Velt(c.arguments + " -y");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Has(run, c.tool + ": the result would take about ")) << run.out;
    EXPECT_TRUE(Has(run, " bytes. VELT does not support files larger than 2.1 GB. Nothing was written"))
        << run.out;
    EXPECT_FALSE(Has(run, "Disk full")) << run.out;
    EXPECT_FALSE(FileExists(dir.File("out.wav")));
  }
}

// ---- A file-size limit ----------------------------------------------------------------------------

TEST(SafeDestinations, AFileSizeLimitStopsTheRunWithItsReasonAndADescribedResult) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("big.wav"), 2, 44100, 16, testing::Sine(200000, 2, 440, 44100, 8000));
  // 200 KiB: the result is cut off about a quarter of the way.
  const Outcome run = Velt("declick big.wav out.wav", {.folder = dir.path(), .prefix = "ulimit -f 200; "});
  EXPECT_EQ(run.status, 1) << "no death by SIGXFSZ: " << run.out;
  EXPECT_TRUE(Has(run, "Disk full.")) << run.out;
  EXPECT_FALSE(Has(run, "written to")) << run.out;
  WaveFile result;
  ASSERT_TRUE(result.Open(dir.File("out.wav"), kOpenRead));
  EXPECT_GT(result.GetLength(), 0);
  EXPECT_EQ(result.DataOffset() + result.Header().dataSize, testing::FileSize(dir.File("out.wav")))
      << "the header describes what reached the disk";
}

// ---- Failed writes never end as success -----------------------------------------------------------

bool CanMountTmpfs() {
  return testing::Run("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") == 0;
}

struct WriteCase {
  std::string name;
  // Shell commands inside the small disk's folder (the current one) before the run; `velt` is the program.
  std::string setUp;
  std::string run;
  std::string success;  // what the run prints when it says it succeeded
  // Empty when the folder (a copy of the small disk after the run) holds the complete result.
  std::function<std::string(const std::string& folder)> whole;
};

std::vector<WriteCase> WriteCases() {
  const auto wholeFile = [](std::string name, bool detection) {
    return [name, detection](const std::string& folder) {
      std::string problem = WholeSoundfile(folder + "/" + name + ".wav", kFrames);
      if (problem.empty() && detection) problem = WholeDetectionFile(folder + "/" + name + ".det", kFrames);
      return problem;
    };
  };
  const auto member = [](const std::string& folder) {
    const std::string path = folder + "/take__01.WAV";
    std::string problem = WholeSoundfile(path, kFrames);
    if (problem.empty()) problem = WholeDetectionFile(folder + "/take__01.DET", kFrames);
    if (problem.empty() && !IsRegistered(path)) problem = "the member has no info file";
    SoundtreeFile tree;
    testing::ScriptedUserInterface ui;
    if (problem.empty() && (!tree.Open(path, ui, false) || !tree.nodes[1].used))
      problem = "the tree lacks it";
    return problem;
  };
  return {
      {"declick into a named file", "", "declick take.wav clean.wav", "written to", wholeFile("clean", true)},
      {"declick into a soundtree", "velt register --yes take.wav >/dev/null 2>&1 && rm take.wav",
       "declick take__00.WAV", "written to", member},
      {"dehiss", "", "dehiss take.wav clean.wav", "written to", wholeFile("clean", false)},
      {"denoise", "", "denoise take.wav clean.wav", "written to", wholeFile("clean", false)},
      {"filter", "", "filter highpass take.wav clean.wav", "written to", wholeFile("clean", false)},
  };
}

// Each run on a disk that fills up at another point of its writes: at every point the run either says
// it succeeded and everything is there, or fails with a reason and no success line.
TEST(SafeDestinations, ARunOnAFullDiskNeverReportsSuccess) {
  if (!CanMountTmpfs()) GTEST_SKIP() << "no private tmpfs (unshare -rm) on this machine";
  ScratchDir dir;
  WriteTake(dir.File("take.wav"));
  ScratchDir data;  // the current NoisePrint, outside the small disk
  {
    const Outcome noisePrint = Velt("noiseprint take " + Quoted(dir.File("take.wav")) + " --block 0:12000",
                                    {.environment = "VELT_DATA_DIR=" + Quoted(data.path())});
    ASSERT_EQ(noisePrint.status, 0) << noisePrint.out;
  }
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.name);
    int succeeded = 0, failed = 0;
    // From a disk that holds only the set-up to one that holds everything, a page (4 KiB) at a time
    // (every other page under the sanitizers).
    for (int pages = 16; pages <= 60; pages += testing::kSanitizerBuild ? 2 : 1) {
      SCOPED_TRACE(std::to_string(pages) + " pages");
      const std::string disk = dir.File("disk"), out = dir.File("out");
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(disk);
      std::filesystem::create_directories(out);
      const std::string velt = std::string("VELT_DATA_DIR=") + Quoted(data.path()) + " " + VELT_EXECUTABLE;
      // -y: the free-space question is answered; the writes themselves meet the full disk.
      const std::string script = "mount -t tmpfs -o size=" + std::to_string(4 * pages) + "k tmpfs " +
                                 Quoted(disk) + " || exit 99; cd " + Quoted(disk) + " && cp " +
                                 Quoted(dir.File("take.wav")) + " . || exit 98; velt() { " + velt +
                                 " \"$@\"; }; " + (c.setUp.empty() ? std::string("true") : c.setUp) +
                                 " || exit 98; velt " + c.run + " -y > " + Quoted(dir.File("printed.txt")) +
                                 " 2>&1 </dev/null; s=$?; cp -a . " + Quoted(out) + "/; exit $s";
      const int status = testing::Run("unshare -rm sh -c " + Quoted(script));
      ASSERT_NE(status, 99);
      if (status == 98) continue;  // the set-up alone fills this disk
      const std::vector<std::uint8_t> bytes = ReadBytes(dir.File("printed.txt"));
      const std::string printed(bytes.begin(), bytes.end());
      if (status == 0) {
        ++succeeded;
        EXPECT_EQ(c.whole(out), "") << "exit 0 with an incomplete result: " << printed;
      } else {
        ++failed;
        EXPECT_EQ(status, 1) << printed;
        EXPECT_EQ(printed.find(c.success), std::string::npos) << printed;
      }
    }
    EXPECT_GT(succeeded, 0) << "the largest disk holds everything";
    EXPECT_GT(failed, 0) << "the smallest disk holds too little";
  }
}

// The same at each single write of each run: the write comes up short and every later one fails (a disk
// that filled up), or only that one fails (a passing fault). The folder is copied afresh for every run.
TEST(SafeDestinations, ARunStoppedAtEachOfItsWritesNeverReportsSuccess) {
  ScratchDir dir;
  const std::string start = dir.File("start"), work = dir.File("work"), data = dir.File("data");
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(data);
  WriteTake(start + "/take.wav");
  const std::string environment = "VELT_DATA_DIR=" + Quoted(data) + " ASAN_OPTIONS=verify_asan_link_order=0";
  ASSERT_EQ(
      Velt("noiseprint take take.wav --block 0:12000", {.folder = start, .environment = environment}).status,
      0);
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.name);
    const auto fresh = [&] {
      std::filesystem::remove_all(work);
      std::filesystem::copy(start, work);
      if (!c.setUp.empty()) {
        const std::string velt =
            std::string("velt() { env ") + environment + " " + VELT_EXECUTABLE + " \"$@\"; }; ";
        ASSERT_EQ(testing::Run("cd " + Quoted(work) + " && " + velt + c.setUp), 0);
      }
    };
    ASSERT_NO_FATAL_FAILURE(fresh());
    const std::string preload = " LD_PRELOAD=" + Quoted(VELT_WRITE_FAULT);
    const Outcome counted = Velt(
        c.run, {.folder = work,
                .environment = environment + preload + " VELT_FAULT_COUNT=" + Quoted(dir.File("count"))});
    ASSERT_EQ(counted.status, 0) << counted.out;
    const std::vector<std::uint8_t> count = ReadBytes(dir.File("count"));
    const int writes = std::stoi(std::string(count.begin(), count.end()));
    ASSERT_GT(writes, 3) << "the fault library sees the writes";
    for (const char* mode : {"full", "once"}) {
      // Every write near either end (headers, the first blocks, the detection and info files, the
      // soundtree) and every fifth between (every fifteenth under the sanitizers).
      const int between = testing::kSanitizerBuild ? 15 : 5;
      for (int at = 1; at <= writes;
           at = at < 10 || at > writes - 12 ? at + 1 : std::min(at + between, writes - 11)) {
        SCOPED_TRACE(std::string(mode) + " at write " + std::to_string(at) + " of " + std::to_string(writes));
        ASSERT_NO_FATAL_FAILURE(fresh());
        const Outcome run =
            Velt(c.run, {.folder = work,
                         .environment = environment + preload + " VELT_FAULT_WRITE=" + std::to_string(at) +
                                        " VELT_FAULT_MODE=" + mode});
        if (run.status == 0) {
          EXPECT_EQ(c.whole(work), "") << "exit 0 with an incomplete result: " << run.out;
        } else {
          EXPECT_EQ(run.status, 1) << run.out;
          EXPECT_FALSE(Has(run, c.success)) << run.out;
        }
      }
    }
  }
}

// A soundtree file that cannot be written (a file-size limit of 0) leaves rm without its success line.
TEST(SafeDestinations, RmWhoseSoundtreeCannotBeWrittenFails) {
  ScratchDir dir;
  WriteTake(dir.File("TAKE.WAV"));
  ASSERT_EQ(Velt("register --yes " + Quoted(dir.File("TAKE.WAV"))).status, 0);
  ASSERT_EQ(Velt("declick " + Quoted(dir.File("TAKE__00.WAV"))).status, 0);
  const Outcome run = Velt("rm --yes TAKE__01.WAV", {.folder = dir.path(), .prefix = "ulimit -f 0; "});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_FALSE(Has(run, "Deleted")) << run.out;
  EXPECT_TRUE(Has(run, "The deletion of TAKE__01.WAV did not finish")) << run.out;
}

}  // namespace
}  // namespace velt
