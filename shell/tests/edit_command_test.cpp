// Editing from the command line end to end: the state folder carries the paste buffer and the undo state
// from one invocation to the next, and an in-place edit stopped at any of its writes can be taken back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Outcome = testing::ProgramOutcome;
using testing::Has;
using testing::Quoted;
using testing::ReadBytes;
using testing::ScratchDir;

std::string Environment(const ScratchDir& dir) {
  return "VELT_DATA_DIR=" + Quoted(dir.File("data")) + " XDG_STATE_HOME=" + Quoted(dir.File("state")) +
         " TMPDIR=" + Quoted(dir.path());
}

// Each call is a new process: nothing but the state folder links them.
Outcome Velt(const ScratchDir& dir, const std::string& arguments, const std::string& more = {}) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments,
                             {.folder = dir.path(), .environment = Environment(dir) + more});
}

std::vector<std::int16_t> Ramp(std::int64_t frames, int channels) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames * channels));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>((i * 53) % 40000 - 20000);
  return out;
}

std::int64_t Frames(const std::string& path) {
  WaveFile file;
  return file.Open(path, kOpenRead) ? file.GetLength() : -1;
}

TEST(EditCommands, ACutLeadInComesBackAfterANewShellAndPastesGoThroughTheBuffer) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("side.wav"), 2, 44100, 16, Ramp(88200, 2));
  const Bytes original = ReadBytes(dir.File("side.wav"));

  Outcome run = Velt(dir, "edit cut side.wav --range 0:0.5");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "Cut 22050 frames")) << run.out;
  EXPECT_EQ(Frames(dir.File("side.wav")), 66150);

  run = Velt(dir, "edit save-buffer lead.wav");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Frames(dir.File("lead.wav")), 22050);

  run = Velt(dir, "edit undo side.wav");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("side.wav")), original);
  run = Velt(dir, "edit undo side.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "There is no edit of side.wav to undo.")) << run.out;

  // The buffer outlives the cut: paste it at the end and take that back too.
  ASSERT_EQ(Velt(dir, "edit paste-insert side.wav --at 88200").status, 0);
  EXPECT_EQ(Frames(dir.File("side.wav")), 88200 + 22050);
  ASSERT_EQ(Velt(dir, "edit undo side.wav").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("side.wav")), original);

  run = Velt(dir, "edit paste-fill side.wav");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "No block selected.")) << run.out;
  testing::WriteCanonicalWave(dir.File("mono.wav"), 1, 44100, 16, Ramp(100, 1));
  run = Velt(dir, "edit paste-over mono.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "The soundfiles are not compatible. Cannot paste.")) << run.out;
}

TEST(EditCommands, UndoOfAFileChangedSinceIsRefused) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("a.wav"), 1, 8000, 16, Ramp(8000, 1));
  ASSERT_EQ(Velt(dir, "mute a.wav --range 100:200").status, 0);
  testing::WriteCanonicalWave(dir.File("a.wav"), 1, 8000, 16, Ramp(7000, 1));
  const Bytes changed = ReadBytes(dir.File("a.wav"));
  const Outcome run = Velt(dir, "edit undo a.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "a.wav has changed since Velt last edited it")) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("a.wav")), changed);
}

// The undo buffer is the setup's: with 100 frames set, a mute of 1000 frames comes back only in its
// saved middle, as the Part's overwrite does; --undo-buffer overrides it for one edit.
TEST(EditCommands, TheUndoBufferIsTheSetupsUnlessGiven) {
  ScratchDir dir;
  ASSERT_EQ(Velt(dir, "setup set autosave 1").status, 0);
  ASSERT_EQ(Velt(dir, "setup set undo-buffer-size 100").status, 0);
  testing::WriteCanonicalWave(dir.File("a.wav"), 1, 8000, 16, Ramp(8000, 1));
  const Bytes original = ReadBytes(dir.File("a.wav"));
  ASSERT_EQ(Velt(dir, "mute a.wav --range 1000:2000").status, 0);
  ASSERT_EQ(Velt(dir, "edit undo a.wav").status, 0);
  const Bytes partly = ReadBytes(dir.File("a.wav"));
  EXPECT_NE(partly, original) << "100 frames cannot bring back 1000";
  std::int64_t restored = 0;
  for (std::size_t at = 44 + 2 * 1000; at < 44 + 2 * 2000; at += 2)
    restored += partly[at] == original[at] && partly[at + 1] == original[at + 1] ? 1 : 0;
  EXPECT_LE(restored, 110);
  EXPECT_GE(restored, 100);

  testing::WriteBytes(dir.File("a.wav"), original);
  ASSERT_EQ(Velt(dir, "mute a.wav --range 1000:2000 --undo-buffer 5000").status, 0);
  ASSERT_EQ(Velt(dir, "edit undo a.wav").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("a.wav")), original);
}

TEST(EditCommands, WholeFileOperationsAskFirstAndBackupsComeBack) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("a.wav"), 2, 8000, 16, Ramp(4000, 2));
  const Bytes original = ReadBytes(dir.File("a.wav"));
  for (const char* command : {"scale a.wav --factor 0.5", "maximize a.wav", "mute a.wav", "reverse a.wav"}) {
    SCOPED_TRACE(command);
    const Outcome run = Velt(dir, command);
    EXPECT_EQ(run.status, 4) << run.out;
    EXPECT_TRUE(Has(run, "Are you sure you want to")) << run.out;
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), original);
  }
  ASSERT_EQ(Velt(dir, "edit backup a.wav").status, 0);
  for (const char* command : {"scale a.wav --factor 0.5 -y", "maximize a.wav -y", "reverse a.wav -y",
                              "fade in a.wav --ms 100 --curve log", "fade out a.wav --ms 200 --level -40"}) {
    SCOPED_TRACE(command);
    const Outcome run = Velt(dir, command);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(ReadBytes(dir.File("a.wav")), original);
    ASSERT_EQ(Velt(dir, "edit undo a.wav").status, 0);
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), original);
  }
  ASSERT_EQ(Velt(dir, "mute a.wav -y").status, 0);
  Outcome run = Velt(dir, "edit restore-backup a.wav");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadBytes(dir.File("a.wav")), original);
  run = Velt(dir, "fade in a.wav --ms 20001");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "The rise time must be larger than 0 and smaller than 20000.")) << run.out;
}

TEST(EditCommands, TwoFileOperationsWriteNewFilesAndRefuseMismatches) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("st.wav"), 2, 44100, 16, Ramp(5000, 2));
  testing::WriteCanonicalWave(dir.File("mono.wav"), 1, 44100, 16, Ramp(5000, 1));
  ASSERT_EQ(Velt(dir, "split st.wav l.wav r.wav").status, 0);
  ASSERT_EQ(Velt(dir, "unite l.wav r.wav back.wav").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("back.wav")), ReadBytes(dir.File("st.wav")));
  ASSERT_EQ(Velt(dir, "compare st.wav back.wav diff.wav").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("diff.wav")),
            testing::CanonicalWave(2, 44100, 16, std::vector<std::int16_t>(10000, 0)));
  ASSERT_EQ(Velt(dir, "mix st.wav back.wav m.wav --balance 0").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("m.wav")), ReadBytes(dir.File("st.wav")));
  struct Refusal {
    const char* command;
    const char* text;
  };
  for (const Refusal& r :
       {Refusal{"split mono.wav a.wav b.wav", "The input file must be  stereo."},
        Refusal{"unite st.wav mono.wav u.wav", "Both input files must be  mono."},
        Refusal{"unite mono.wav st.wav u.wav", "Both input files must be mono."},
        Refusal{"mix st.wav mono.wav x.wav", "Input files differ in the number of channels."},
        Refusal{"mix st.wav back.wav st.wav --replace",
                "The name of the output file must be different from the names of the input files."},
        Refusal{"smart-mute st.wav", "Select block before using this function."}}) {
    SCOPED_TRACE(r.command);
    const Outcome run = Velt(dir, r.command);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Has(run, r.text)) << run.out;
  }
  const Bytes before = ReadBytes(dir.File("st.wav"));
  ASSERT_EQ(Velt(dir, "smart-mute st.wav --range 1000:1100 --fade-ms 1 --channel left").status, 0);
  EXPECT_NE(ReadBytes(dir.File("st.wav")), before);
  ASSERT_EQ(Velt(dir, "edit undo st.wav").status, 0);
  EXPECT_EQ(ReadBytes(dir.File("st.wav")), before);
}

// The writes at which a run is stopped: the first and the last of each stretch of writes to one file
// (the paste buffer, the undo copy and its header, the rebuilt file, the file itself), given the file
// of each write in order. Between them lie more pieces of the same copy, which leave the files in the
// state its first or its last does: an undo copy or a rebuilt file not yet whole, a change part made.
std::vector<int> PhaseEdges(const std::vector<std::string>& files) {
  std::vector<int> points;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool first = i == 0 || files[i] != files[i - 1];
    const bool last = i + 1 == files.size() || files[i] != files[i + 1];
    if (first || last) points.push_back(static_cast<int>(i) + 1);
  }
  return points;
}

std::vector<std::string> Lines(const Bytes& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (byte == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(byte);
    }
  }
  return lines;
}

// Stops an in-place edit at its writes (a disk that fills there, one write that fails once, or a kill
// just before it) and checks that the file is either untouched or brought back whole by 'velt edit
// undo'. The writes stopped at are the edges of each file's stretch of writes (PhaseEdges): before the
// paste buffer or undo copy is begun and with all but its last piece written (so before it is
// flushed), the same for a rebuilt file before it replaces the original, and the first and last
// writes of the change to the file itself.
TEST(EditCommands, AnEditStoppedAtAnyWriteIsUndoneToTheOriginal) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("clip.wav"), 1, 8000, 16, Ramp(6000, 1));
  ASSERT_EQ(Velt(dir, "edit copy clip.wav --range 1000:1500").status, 0);
  testing::WriteCanonicalWave(dir.File("take.wav"), 1, 8000, 16, Ramp(30000, 1));
  const Bytes original = ReadBytes(dir.File("take.wav"));
  // Under the sanitizers the fault library is loaded before the runtime, which the runtime must allow.
  const std::string preload =
      " LD_PRELOAD=" + Quoted(VELT_WRITE_FAULT) + " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const char* command :
       {"edit cut take.wav --range 100:20000", "edit paste-over take.wav --at 29800",
        "edit paste-insert take.wav --at 5", "scale take.wav --range 10:25000 --factor 3",
        "fade out take.wav --ms 2000 --undo-buffer 100000"}) {
    SCOPED_TRACE(command);
    testing::WriteBytes(dir.File("take.wav"), original);
    const Outcome counted = Velt(dir, command,
                                 preload + " VELT_FAULT_COUNT=" + Quoted(dir.File("count")) +
                                     " VELT_FAULT_LOG=" + Quoted(dir.File("log")));
    ASSERT_EQ(counted.status, 0) << counted.out;
    ASSERT_EQ(Velt(dir, "edit undo take.wav").status, 0);
    ASSERT_EQ(ReadBytes(dir.File("take.wav")), original);
    const Bytes count = ReadBytes(dir.File("count"));
    const int writes = std::stoi(std::string(count.begin(), count.end()));
    const std::vector<std::string> files = Lines(ReadBytes(dir.File("log")));
    ASSERT_EQ(static_cast<int>(files.size()), writes);
    ASSERT_GT(writes, 0);
    for (const char* mode : {"full", "once", "kill"}) {
      for (const int at : PhaseEdges(files)) {
        // Failing the last write once is failing it for good: nothing comes after it.
        if (at == writes && std::string(mode) == "once") continue;
        SCOPED_TRACE(::testing::Message() << mode << " at write " << at << " of " << writes << " ("
                                          << files[static_cast<std::size_t>(at - 1)] << ")");
        testing::WriteBytes(dir.File("take.wav"), original);
        const Outcome faulty = Velt(
            dir, command, preload + " VELT_FAULT_WRITE=" + std::to_string(at) + " VELT_FAULT_MODE=" + mode);
        if (ReadBytes(dir.File("take.wav")) == original) continue;
        const Outcome undo = Velt(dir, "edit undo take.wav");
        ASSERT_EQ(undo.status, 0) << faulty.out << undo.out;
        ASSERT_EQ(ReadBytes(dir.File("take.wav")), original) << faulty.out << undo.out;
      }
    }
  }
}

}  // namespace
}  // namespace velt
