/*
 * Drives FileEditor over real files in a scratch directory and checks each copy, cut, paste and
 * undo against plain in-memory models made of interleaved 16-bit samples or raw bytes. The Editing
 * fixture gives every editor the same UndoState, scripted user interface, recording keeper and
 * paste buffer. A Copy or Cut fills the buffer that a later paste reads, and the shared state
 * carries the last edit to UndoLastEdit. Most tests snapshot the file's bytes before an edit and
 * require undo to bring back exactly those bytes, while paste results are compared as samples read
 * back through WaveFile. Detection files, hand-built RIFF layouts, wide frames, undo-file backups
 * and a simulated full disk all go through the same editor calls.
 */
#include "core/edit_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>

#include "core/detection_file.h"
#include "core/wave_file.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;
using testing::WriteCanonicalWave;

// Distinct values, so that a frame in the wrong place shows.
Samples Ramp(std::int64_t frames, int channels, int offset = 0) {
  // Values step by 37 modulo 60000 and are shifted into -30000..29999. Since 37 and 60000 share no
  // factor, the first 60000 samples all differ, more than the 40000 any test here asks for. The
  // offset starts the ramp elsewhere: offset 11 gives -29989 as the first value.
  Samples out(static_cast<std::size_t>(frames * channels));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>((offset + i * 37) % 60000 - 30000);
  return out;
}

Samples ReadSamples(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  // Sized from the header as frames times channels, so a stereo file of 100 frames gives 200
  // samples.
  Samples out(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  // An empty file returns an empty vector without calling Read.
  if (!out.empty()) {
    EXPECT_EQ(file.Read(out.data(), file.GetLength()), file.GetLength());
  }
  return out;
}

// Frames [from, to) of interleaved samples.
Samples Frames(const Samples& s, int channels, std::int64_t from, std::int64_t to) {
  // Frame indexes become sample indexes by multiplying by channels: with 2 channels, frames 100 to
  // 200 take samples 200 to 399.
  return Samples(s.begin() + from * channels, s.begin() + to * channels);
}

Samples Join(std::initializer_list<Samples> parts) {
  Samples out;
  for (const Samples& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Keeps every state the engine hands over, as the command line's record does.
class RecordingKeeper final : public UndoKeeper {
 public:
  // Accepts every state by returning true and appends a copy, so a test can inspect what the
  // editor handed over.
  bool Keep(const UndoState& state) override {
    kept.push_back(state);
    return true;
  }
  std::vector<UndoState> kept;
};

class Editing : public ::testing::Test {
 protected:
  // The undo copy goes into the scratch directory, where the cut test checks that undo removes it.
  void SetUp() override { state.copyPath = dir.File("undo-copy.wav"); }
  // Every editor shares the fixture's state, ui and keeper. undoSize sets the undo buffer in
  // frames, and det switches to detection-file editing, which only the detection test turns on.
  FileEditor Editor(const std::string& path, std::int64_t undoSize = kUndoBufferFrames, bool det = false) {
    return FileEditor(path, det, state, ui, {.undoBufferSize = undoSize, .keeper = &keeper});
  }

  ScratchDir dir;
  ScriptedUserInterface ui;
  RecordingKeeper keeper;
  UndoState state;
  // The paste buffer pairs a soundfile path with a detection path; Path(false) and Path(true) pick
  // them in the tests below.
  PasteBuffer buffer{dir.File("paste.wav"), dir.File("paste.det")};
};

TEST_F(Editing, CopyAndCutOfABlockAreByteExactAndUndoRestoresTheFile) {
  const std::string take = dir.File("take.wav");
  const Samples original = Ramp(1000, 2);
  WriteCanonicalWave(take, 2, 44100, 16, original);
  const Bytes before = ReadBytes(take);
  FileEditor editor = Editor(take);

  // Marks are inclusive and may come reversed: 199 and 100 select frames 100..199, 100 frames, and
  // copying leaves the take's bytes alone.
  ASSERT_TRUE(editor.Copy(199, 100, buffer));  // the marks in either order
  EXPECT_EQ(ReadSamples(buffer.Path(false)), Frames(original, 2, 100, 200));
  EXPECT_EQ(ReadBytes(take), before);

  // Cutting the same 100 frames leaves frames 0..99 and 200..999, 900 frames in all, and the
  // buffer holds what was removed.
  ASSERT_TRUE(editor.Cut(100, 199, buffer)) << ::testing::PrintToString(ui.errors);
  EXPECT_EQ(ReadSamples(take), Join({Frames(original, 2, 0, 100), Frames(original, 2, 200, 1000)}));
  EXPECT_EQ(ReadSamples(buffer.Path(false)), Frames(original, 2, 100, 200));
  EXPECT_EQ(state.kind, EditKind::Cut);

  // Undo must restore the exact bytes, reset the kind to Nothing and delete the undo copy, and a
  // second undo then finds nothing.
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  EXPECT_EQ(ReadBytes(take), before);
  EXPECT_EQ(state.kind, EditKind::Nothing);
  EXPECT_FALSE(testing::FileExists(state.copyPath));
  EXPECT_EQ(editor.UndoLastEdit(), UndoResult::NothingToUndo);
}

TEST_F(Editing, CutLongerThanTheUndoBufferStillComesBackWhole) {
  const std::string take = dir.File("take.wav");
  const Samples original = Ramp(5000, 1);
  WriteCanonicalWave(take, 1, 8000, 16, original);
  const Bytes before = ReadBytes(take);
  // An undo buffer of only 100 frames faces a 3000-frame cut, and the test still requires the cut
  // to undo byte for byte.
  FileEditor editor = Editor(take, 100);
  ASSERT_TRUE(editor.Cut(0, 2999, buffer));
  EXPECT_EQ(ReadSamples(take), Frames(original, 1, 3000, 5000));
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  EXPECT_EQ(ReadBytes(take), before);
}

// Each paste against a model of the file, then its undo back to the original bytes.
TEST_F(Editing, PastesMatchTheModelAndUndoBackToTheOriginal) {
  struct Case {
    const char* name;
    std::int64_t fileFrames;
    std::int64_t bufferFrames;
    // paste runs one paste on the editor; expected builds the model of the file from the original
    // and buffer samples.
    std::function<bool(FileEditor&, PasteBuffer&)> paste;
    std::function<Samples(const Samples& file, const Samples& pasted)> expected;
  };
  const std::vector<Case> cases = {
      {"insert at the end appends", 500, 40,
       [](FileEditor& e, PasteBuffer& b) { return e.PasteInsert(500, b); },
       [](const Samples& f, const Samples& p) {
         return Join({f, p});
       }},
      {"insert at the start", 500, 40, [](FileEditor& e, PasteBuffer& b) { return e.PasteInsert(0, b); },
       [](const Samples& f, const Samples& p) {
         return Join({p, f});
       }},
      {"insert in the middle", 500, 40, [](FileEditor& e, PasteBuffer& b) { return e.PasteInsert(123, b); },
       [](const Samples& f, const Samples& p) {
         return Join({Frames(f, 1, 0, 123), p, Frames(f, 1, 123, 500)});
       }},
      {"over in the middle", 500, 40, [](FileEditor& e, PasteBuffer& b) { return e.PasteOver(200, b); },
       [](const Samples& f, const Samples& p) {
         // Over writes the 40 buffer frames onto frames 200..239 and keeps the length, so the
         // model resumes at frame 240.
         return Join({Frames(f, 1, 0, 200), p, Frames(f, 1, 240, 500)});
       }},
      {"over past the end lengthens the file", 500, 40,
       [](FileEditor& e, PasteBuffer& b) { return e.PasteOver(480, b); },
       [](const Samples& f, const Samples& p) {
         // 480 + 40 = 520 frames, past the 500 the file had, so the model is the first 480 frames
         // followed by the whole buffer.
         return Join({Frames(f, 1, 0, 480), p});
       }},
      {"fill of 1000 frames with 300 writes three copies and 99 frames", 1500, 300,
       [](FileEditor& e, PasteBuffer& b) { return e.PasteFill(100, 1099, b); },
       [](const Samples& f, const Samples& p) {
         // The model fills from frame 100 with three whole copies and the first 99 frames of a
         // fourth. That is 3 * 300 + 99 = 999 frames, so the original resumes at frame 1099 and
         // the length stays 1500.
         return Join({Frames(f, 1, 0, 100), p, p, p, Frames(p, 1, 0, 99), Frames(f, 1, 1099, 1500)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten at the same paths in each case, so no case sees another's result.
    const std::string take = dir.File("take.wav");
    const std::string source = dir.File("source.wav");
    const Samples file = Ramp(c.fileFrames, 1);
    // Offset 11 starts the buffer's ramp at a different value from the file's.
    const Samples pasted = Ramp(c.bufferFrames, 1, 11);
    WriteCanonicalWave(take, 1, 44100, 16, file);
    WriteCanonicalWave(source, 1, 44100, 16, pasted);
    const Bytes before = ReadBytes(take);
    UndoState sourceState;
    // A separate editor with its own UndoState and default options fills the buffer, so the
    // fixture's state records only the paste under test.
    ASSERT_TRUE(FileEditor(source, false, sourceState, ui, {}).Copy(0, c.bufferFrames - 1, buffer));
    FileEditor editor = Editor(take);
    ASSERT_TRUE(c.paste(editor, buffer)) << ::testing::PrintToString(ui.errors);
    EXPECT_EQ(ReadSamples(take), c.expected(file, pasted));
    ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
    EXPECT_EQ(ReadBytes(take), before);
  }
}

TEST_F(Editing, PasteIntoAnEmptyFileTakesTheBuffersFormatAndAForeignRateIsRefused) {
  const std::string source = dir.File("source.wav");
  WriteCanonicalWave(source, 2, 22050, 8, Ramp(64, 2));
  // The buffer gets 64 stereo frames at 22050 Hz and 8 bits.
  ASSERT_TRUE(Editor(source).Copy(0, 63, buffer));

  const std::string empty = dir.File("empty.wav");
  WriteCanonicalWave(empty, 1, 44100, 16, {});
  // An empty mono 16-bit file at 44100 Hz takes the buffer's whole format: after the insert it
  // equals the source byte for byte.
  ASSERT_TRUE(Editor(empty).PasteInsert(0, buffer)) << ::testing::PrintToString(ui.errors);
  EXPECT_EQ(ReadBytes(empty), ReadBytes(source));

  const std::string other = dir.File("other.wav");
  // This file matches the buffer's channels and bits but has a rate of 44100 Hz, and both kinds of
  // paste must refuse it.
  WriteCanonicalWave(other, 2, 44100, 8, Ramp(100, 2));
  const Bytes before = ReadBytes(other);
  for (int over = 0; over < 2; ++over) {
    // Cleared on each pass so the size check counts only this attempt's errors.
    ui.errors.clear();
    FileEditor editor = Editor(other);
    // over 0 tries PasteInsert and over 1 tries PasteOver; each must fail, report exactly one
    // error and leave the file untouched.
    EXPECT_FALSE(over ? editor.PasteOver(0, buffer) : editor.PasteInsert(0, buffer));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "The soundfiles are not compatible. Cannot paste.");
    EXPECT_EQ(ReadBytes(other), before);
  }
}

TEST_F(Editing, AnOverwriteLongerThanTheUndoBufferUndoesOnlyItsSavedMiddle) {
  const std::string take = dir.File("take.wav");
  const std::string source = dir.File("source.wav");
  const Samples file = Ramp(1000, 1);
  const Samples pasted = Ramp(300, 1, 5);
  WriteCanonicalWave(take, 1, 44100, 16, file);
  WriteCanonicalWave(source, 1, 44100, 16, pasted);
  ASSERT_TRUE(Editor(source).Copy(0, 299, buffer));
  // An undo buffer of 100 frames faces a 300-frame overwrite.
  FileEditor editor = Editor(take, 100);
  ASSERT_TRUE(editor.PasteOver(50, buffer));
  // Frames 50 .. 349 were overwritten; the 100 around their middle (199) were saved.
  EXPECT_EQ(state.savedFirst, 149);
  // savedFirst is the middle frame 199 less 50, and savedLast = 149 + 99, which gives exactly 100
  // frames.
  EXPECT_EQ(state.savedLast, 248);
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  // After undo, only take frames 149..248 are original again. Take frame f carries buffer frame f
  // - 50, so frames 50..148 still hold buffer frames 0..98 and frames 249..349 hold buffer frames
  // 199..299.
  EXPECT_EQ(ReadSamples(take),
            Join({Frames(file, 1, 0, 50), Frames(pasted, 1, 0, 99), Frames(file, 1, 149, 249),
                  Frames(pasted, 1, 199, 300), Frames(file, 1, 350, 1000)}));
}

// A soundfile written by another program: a LIST before the data, an odd 8-bit data chunk with its pad
// byte, and a chunk after it. Cuts of even and odd lengths keep every other byte as it was.
Bytes OddFile(const Bytes& data) {
  // The layout is written by hand, independent of WaveFile: a PCM fmt chunk for 8000 Hz mono
  // 8-bit, a 12-byte LIST, the data, then a 6-byte note chunk.
  Bytes body;
  testing::PutId(body, "WAVE");
  testing::PutId(body, "fmt ");
  testing::PutU32(body, 16);
  testing::PutU16(body, 1);
  testing::PutU16(body, 1);
  testing::PutU32(body, 8000);
  testing::PutU32(body, 8000);
  testing::PutU16(body, 1);
  testing::PutU16(body, 8);
  testing::PutId(body, "LIST");
  testing::PutU32(body, 12);
  // The length argument keeps the embedded NULs, which would otherwise end the string after 8
  // characters.
  for (char c : std::string("INFOICMT\0\0\0\0", 12))
    body.push_back(static_cast<std::uint8_t>(c));
  testing::PutId(body, "data");
  testing::PutU32(body, static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  // The declared data size stays data.size(); the pad byte after an odd size lies outside it.
  if (data.size() % 2) body.push_back(0);
  testing::PutId(body, "note");
  testing::PutU32(body, 6);
  for (char c : std::string("after!"))
    body.push_back(static_cast<std::uint8_t>(c));
  Bytes out;
  testing::PutId(out, "RIFF");
  // The RIFF size covers everything after its own field, the WAVE id included, which is exactly
  // body.
  testing::PutU32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST_F(Editing, ChunksAroundTheDataSurviveCutsAndUndoByteForByte) {
  // 101 bytes counting up from 20, one byte per frame in this 8-bit mono file. Because 101 is odd,
  // the original carries a pad byte.
  Bytes data(101);
  std::iota(data.begin(), data.end(), 20);
  // Cutting 1, 2 or 7 frames leaves 100, 99 or 94 bytes, so the pad byte must vanish, stay or
  // vanish. OddFile rebuilds the expected file for each new length.
  for (const std::int64_t cut : {1, 2, 7}) {
    SCOPED_TRACE(cut);
    const std::string take = dir.File("odd.wav");
    // Rewritten on each pass, since every pass cuts and undoes the same path.
    testing::WriteBytes(take, OddFile(data));
    FileEditor editor = Editor(take);
    ASSERT_TRUE(editor.Cut(10, 10 + cut - 1, buffer)) << ::testing::PrintToString(ui.errors);
    Bytes left = data;
    left.erase(left.begin() + 10, left.begin() + 10 + cut);
    EXPECT_EQ(ReadBytes(take), OddFile(left));
    ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
    EXPECT_EQ(ReadBytes(take), OddFile(data));
  }
}

// The detection file against its in-memory model: runs kept through cut, insert and their undo.
Bytes Marks(std::int64_t length) {
  // Bytes are 0x02 where i % 97 < 13, a 13-byte run every 97 bytes. Where i % 500 is 481..499 they
  // are 0x14, which overrides the first rule, and the rest stay zero.
  Bytes out(static_cast<std::size_t>(length), 0);
  for (std::int64_t i = 0; i < length; ++i) {
    if (i % 97 < 13) out[i] = 0x02;
    if (i % 500 > 480) out[i] = 0x14;
  }
  return out;
}

void WriteDetection(const std::string& path, const Bytes& marks) {
  DetectionFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  ASSERT_EQ(file.Write(marks.data(), static_cast<std::int64_t>(marks.size())),
            static_cast<std::int64_t>(marks.size()));
  // Close is checked too, so the write is finished before an editor opens the path.
  ASSERT_TRUE(file.Close());
}

Bytes ReadDetection(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  Bytes out(static_cast<std::size_t>(file.GetLength()));
  if (!out.empty()) {
    EXPECT_EQ(file.Read(out.data(), file.GetLength()), file.GetLength());
  }
  // Each read also checks the detection file's own invariants.
  EXPECT_TRUE(file.CheckInvariants().ok());
  return out;
}

TEST_F(Editing, DetectionFilesKeepTheirRunsThroughCutInsertAndUndo) {
  // The undo copy of a detection file gets a .det path.
  state.copyPath = dir.File("undo-copy.det");
  const std::string det = dir.File("take.det");
  const Bytes model = Marks(20000);
  WriteDetection(det, model);
  FileEditor editor = Editor(det, kUndoBufferFrames, true);

  // Frames 1000..2999, 2000 of them, leave the file, and the buffer's detection path must hold
  // exactly those marks.
  ASSERT_TRUE(editor.Cut(1000, 2999, buffer)) << ::testing::PrintToString(ui.errors);
  Bytes expected = model;
  expected.erase(expected.begin() + 1000, expected.begin() + 3000);
  EXPECT_EQ(ReadDetection(det), expected);
  EXPECT_EQ(ReadDetection(buffer.Path(true)), Bytes(model.begin() + 1000, model.begin() + 3000));

  // Inserted at 15000 in the shortened file; undo must take out the same 2000 frames,
  // 15000..16999.
  ASSERT_TRUE(editor.PasteInsert(15000, buffer));
  expected.insert(expected.begin() + 15000, model.begin() + 1000, model.begin() + 3000);
  EXPECT_EQ(ReadDetection(det), expected);
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  expected.erase(expected.begin() + 15000, expected.begin() + 17000);
  EXPECT_EQ(ReadDetection(det), expected);
  // No temporary file of this name may be left in the scratch directory after these edits.
  EXPECT_FALSE(testing::FileExists(dir.File("~veltwin.tmp")));
}

TEST_F(Editing, UndoRefusesAFileChangedSinceAndDropsAnEditThatNeverReachedIt) {
  const std::string take = dir.File("take.wav");
  WriteCanonicalWave(take, 1, 44100, 16, Ramp(1000, 1));
  FileEditor editor = Editor(take);
  ASSERT_TRUE(editor.Cut(0, 99, buffer));
  // Another program writes the file afterwards.
  WriteCanonicalWave(take, 1, 44100, 16, Ramp(700, 1));
  const Bytes changed = ReadBytes(take);
  // The cut's undo finds a file that differs from what the cut left, so it must refuse and leave
  // the new bytes in place.
  EXPECT_EQ(editor.UndoLastEdit(), UndoResult::FileChanged);
  EXPECT_EQ(ReadBytes(take), changed);

  // An overwrite recorded but killed before its first write: the file is as it was.
  ASSERT_TRUE(editor.BeginOverwrite(10, 20));
  // NothingToUndo rather than Done: the recorded edit is dropped and the file is not touched.
  EXPECT_EQ(editor.UndoLastEdit(), UndoResult::NothingToUndo);
  EXPECT_EQ(ReadBytes(take), changed);
}

TEST_F(Editing, AnOverwriteThatFillsTheDiskPartWayIsUndoneToTheOriginal) {
  const std::string take = dir.File("take.wav");
  const std::string source = dir.File("source.wav");
  WriteCanonicalWave(take, 2, 44100, 16, Ramp(3000, 2));
  WriteCanonicalWave(source, 2, 44100, 16, Ramp(20000, 2, 3));
  const Bytes before = ReadBytes(take);
  ASSERT_TRUE(Editor(source).Copy(0, 19999, buffer));
  FileEditor editor = Editor(take);
  {
    // The paste over from frame 1000 grows the file; the disk fills part way.
    testing::FileSizeLimit limit(static_cast<std::int64_t>(before.size()) + 30000);
    EXPECT_FALSE(editor.PasteOver(1000, buffer));
  }
  // The failed paste has already changed the file, so undo must restore it from what it saved.
  EXPECT_NE(ReadBytes(take), before);
  ASSERT_FALSE(ui.errors.empty());
  EXPECT_NE(ui.errors[0].find("Error while writing to a file - disk full."), std::string::npos)
      << ui.errors[0];
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  EXPECT_EQ(ReadBytes(take), before);
}

TEST_F(Editing, BackupsAskBeforeReplacingAndComeBack) {
  const std::string take = dir.File("take.wav");
  WriteCanonicalWave(take, 1, 44100, 16, Ramp(100, 1));
  const Bytes first = ReadBytes(take);
  // With no backup yet the call returns 1 and reports one error; rfind at position 0 tests that
  // the error begins with this text.
  EXPECT_EQ(OpenUndoFile(take, ui, nullptr), 1);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0].rfind("The undo file does not exist.", 0), 0u);

  // Returning 0, the call makes take.und a byte copy of the take.
  ASSERT_EQ(CreateUndoFile(take, ui, nullptr), 0);
  EXPECT_EQ(ReadBytes(dir.File("take.und")), first);
  WriteCanonicalWave(take, 1, 44100, 16, Ramp(50, 1));
  // The scripted No answer to the overwrite question makes CreateUndoFile return 4 and leave the
  // backup as it was.
  ui.Answer("edit.backup-overwrite", "&No");
  EXPECT_EQ(CreateUndoFile(take, ui, nullptr), 4);
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].text, "The undo file already exists. Proceed?");
  EXPECT_EQ(ReadBytes(dir.File("take.und")), first);
  // Restoring from take.und puts the first version back over the 50-frame rewrite.
  ASSERT_EQ(OpenUndoFile(take, ui, nullptr), 0);
  EXPECT_EQ(ReadBytes(take), first);
}

// Frames move as bytes whatever their width: a 24-bit stereo file (6 bytes a frame) through a cut, a
// paste insert and their undo, byte for byte.
TEST_F(Editing, WideFramesMoveByteForByte) {
  const std::string take = dir.File("wide.wav");
  {
    // The take is written through WaveFile as 3000 stereo frames of 24 bits at 96000 Hz, 6 bytes
    // per frame.
    WaveFile file(&ui);
    ASSERT_TRUE(file.Open(take, kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, 96000, 24)));
    std::vector<float> values(2 * 3000);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<float>(i) / 256.0F - 11.0F;
    ASSERT_EQ(file.WriteSamples(values.data(), 3000), 3000);
    ASSERT_TRUE(file.FlushHeader());
  }
  const Bytes before = ReadBytes(take);
  FileEditor editor = Editor(take);
  ASSERT_TRUE(editor.Cut(100, 199, buffer)) << ::testing::PrintToString(ui.errors);
  Bytes expected = before;
  // After a 44-byte header, frames 100..199 are bytes 44 + 100 * 6 = 644 up to 44 + 200 * 6 =
  // 1244, exclusive.
  expected.erase(expected.begin() + 44 + 100 * 6, expected.begin() + 44 + 200 * 6);
  // Writes a 32-bit value little-endian at a byte offset.
  const auto put32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
      b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  // The RIFF size at offset 4 counts everything after the first 8 bytes, and the data size at
  // offset 40 counts everything after the 44-byte header.
  put32(expected, 4, static_cast<std::uint32_t>(expected.size() - 8));
  put32(expected, 40, static_cast<std::uint32_t>(expected.size() - 44));
  EXPECT_EQ(ReadBytes(take), expected);
  // After the cut the file has 2900 frames, so this insert appends, and its undo must return the
  // cut file byte for byte.
  ASSERT_TRUE(editor.PasteInsert(2900, buffer));
  ASSERT_EQ(editor.UndoLastEdit(), UndoResult::Done);
  EXPECT_EQ(ReadBytes(take), expected);
  // Inserting the cut frames back at frame 100 must give the original bytes, header sizes
  // included.
  ASSERT_TRUE(editor.PasteInsert(100, buffer));
  EXPECT_EQ(ReadBytes(take), before);
}

}  // namespace
}  // namespace velt
