/*
 * Tests COrlixDoc, the playlist document, through a scripted user interface that records every
 * error and warning it is shown. The fixture builds stereo 16-bit WAVE files in a scratch folder.
 * Each test creates its own document on the shared ui_ and checks several things: that adding
 * measures playing time and size, how list lines are laid out, that swap, rename and remove touch
 * only their entries, how gap input is checked, and that saving and opening round-trip. Sparse
 * files give long playing times without using disk space, so durations of minutes cost nothing to
 * test.
 */
#include "playlist/orlix_doc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

class Playlist : public ::testing::Test {
 protected:
  // A soundfile of this many sample frames (stereo, 16-bit, at this rate).
  std::string Sound(const std::string& name, std::int64_t frames, int rate = 44100) {
    const std::string path = dir_.File(name);
    // Two channels of 16-bit samples, so each frame is two values of 5. With 44100 frames the
    // vector holds 88200 samples and the file is 44 + 176400 bytes.
    testing::WriteCanonicalWave(path, 2, rate, 16,
                                std::vector<std::int16_t>(static_cast<std::size_t>(2 * frames), 5));
    return path;
  }

  // The same, with the samples a hole in the file (silence that costs no disk space).
  std::string SparseSound(const std::string& name, std::int64_t frames) {
    const std::string path = dir_.File(name);
    // Header with an empty data chunk, then both chunk sizes are patched little-endian byte by
    // byte: the RIFF size at offset 4 is 36 plus the data size, and the data size at offset 40 is
    // 4 bytes per frame. For 44100 frames these are 176436 and 176400.
    std::vector<std::uint8_t> header = testing::CanonicalWave(2, 44100, 16, {});
    for (int i = 0; i < 4; ++i) {
      header[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((36 + 4 * frames) >> (8 * i));
      header[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((4 * frames) >> (8 * i));
    }
    testing::WriteBytes(path, header);
    // Extending the file leaves the data as a hole that reads back as zeros. EXPECT is used
    // because a helper that returns a value cannot ASSERT.
    EXPECT_EQ(::truncate(path.c_str(), 44 + 4 * frames), 0);
    return path;
  }

  testing::ScratchDir dir_;
  testing::ScriptedUserInterface ui_;
};

TEST_F(Playlist, AddingASoundfileTakesItsPlayingTimeNeverBelowOneSecond) {
  COrlixDoc doc(ui_);
  struct Case {
    std::int64_t frames;
    std::int32_t seconds;
  };
  // 0 frames shows the floor of 1 second. 22050 frames (half a second) also gives 1. 2 seconds
  // plus 44099 frames gives 2, so partial seconds are dropped, not rounded.
  const Case cases[] = {{0, 1}, {22050, 1}, {44100, 1}, {44100 * 2 + 44099, 2}, {44100 * 125, 125}};
  for (const Case& c : cases) {
    const std::string path = SparseSound(fmt::format("s{}.wav", c.frames), c.frames);
    const int index = doc.AddFile(path);
    ASSERT_GE(index, 0);
    EXPECT_EQ(doc.Seconds(index), c.seconds) << c.frames;
    // bytes is the size on disk: 44 header bytes plus 4 per frame.
    EXPECT_EQ(doc.Entry(index).bytes, 44 + 4 * c.frames);
    // The title defaults to the file's name without its folder.
    EXPECT_EQ(doc.Title(index), fmt::format("s{}.wav", c.frames));
    // A newly added entry carries the gap flag and the default gap of 2 seconds.
    EXPECT_EQ(doc.Entry(index).gapFlag, 1);
    EXPECT_EQ(doc.Entry(index).gap, 2.0);
  }
  // The total adds the clamped per-entry values, so the empty file counts as 1 second.
  EXPECT_EQ(doc.TotalSeconds(), 1 + 1 + 1 + 2 + 125);
  // Five files, each with its own 44-byte header.
  EXPECT_EQ(doc.TotalBytes(), 5 * 44 + 4 * (22050 + 44100 + 44100 * 2 + 44099 + 44100 * 125));
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(Playlist, AFileThatIsNoSoundfileIsNotAddedAndTheFileLayerSaysWhy) {
  COrlixDoc doc(ui_);
  testing::WriteBytes(dir_.File("text.wav"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
  EXPECT_EQ(doc.AddFile(dir_.File("text.wav")), -1);
  EXPECT_EQ(doc.AddFile(dir_.File("gone.wav")), -1);
  // A named pipe would block a reader that has no writer. MeasureSoundfile checks the file type
  // first and refuses anything that is not a regular file, without opening it.
  ASSERT_EQ(::mkfifo(dir_.File("pipe.wav").c_str(), 0600), 0);
  EXPECT_EQ(doc.AddFile(dir_.File("pipe.wav")), -1);  // refused, not waited on
  EXPECT_EQ(doc.Count(), 0);
  // The three messages come in the order the adds ran; only the pipe's message gives no reason.
  EXPECT_EQ(ui_.errors,
            (std::vector<std::string>{
                "Couldn't read the header of the file " + dir_.File("text.wav") + ": not a RIFF WAVE file.",
                "Couldn't open a file " + dir_.File("gone.wav") + ". The file or its folder does not exist.",
                "Couldn't open a file " + dir_.File("pipe.wav") + "."}));
}

TEST_F(Playlist, RelativeNamesAreKeptAsFullPaths) {
  COrlixDoc doc(ui_);
  Sound("rel.wav", 100);
  const std::filesystem::path before = std::filesystem::current_path();
  // Working in the scratch folder makes the relative name resolve there. The folder is switched
  // back before any ASSERT, so a failed check cannot leave it changed for later tests.
  std::filesystem::current_path(dir_.path());
  const int index = doc.AddFile("rel.wav", "Relative");
  std::filesystem::current_path(before);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(doc.Path(0), dir_.File("rel.wav"));
  EXPECT_EQ(doc.Title(0), "Relative");
}

TEST_F(Playlist, TheListLineShowsNumberTitleAndPlayingTime) {
  COrlixDoc doc(ui_);
  const std::string path = SparseSound("a.wav", 44100 * 125);
  struct Case {
    std::string title;
    std::string line;
  };
  // A line is the one-based number right-aligned in two columns, then the title padded with spaces
  // to at least 12 characters, counted as characters rather than bytes and never cut, then the
  // playing time. 125 seconds shows as 2:05.
  const Case cases[] = {
      {"Twelve chars", " 1. Twelve chars    2:05"},
      {"Thirteen char", " 1. Thirteen char    2:05"},  // whole, never cut
      {"Short", " 1. Short           2:05"},
      {"", " 1.                 2:05"},
      {"Dvořák Largo", " 1. Dvořák Largo    2:05"},  // 12 characters, 13 bytes: padded by characters
      {"/tmp/trial/a very long title.wav", " 1. /tmp/trial/a very long title.wav    2:05"},
  };
  ASSERT_EQ(doc.AddFile(path), 0);
  for (const Case& c : cases) {
    doc.Rename(0, c.title);
    EXPECT_EQ(doc.ListLine(0), c.line) << c.title;
  }
  // Minutes above 9, seconds under 10, entry numbers of two digits.
  const std::string longer = SparseSound("long.wav", 44100 * 605);
  for (int i = 0; i < 10; ++i)
    ASSERT_GE(doc.AddFile(longer), 0);
  doc.Rename(10, "Ten");
  EXPECT_EQ(doc.ListLine(10), "11. Ten            10:05");
  EXPECT_EQ(PlayingTimeText(33), "0:33");
  EXPECT_EQ(PlayingTimeText(1200), "20:00");
  // 7627 seconds is 127 × 60 + 7, so minutes keep counting past an hour instead of turning into
  // hours.
  EXPECT_EQ(PlayingTimeText(7627), "127:07");
}

TEST_F(Playlist, MovingAnEntryUpTwiceAndDownTwiceGivesBackTheFirstOrder) {
  COrlixDoc doc(ui_);
  for (int i = 0; i < 4; ++i) {
    // File i lasts i + 1 seconds and gets gap 0.5 × i, so every entry differs in every field and a
    // half-done swap would show.
    ASSERT_EQ(doc.AddFile(Sound(fmt::format("{}.wav", i), 44100 * (i + 1)), fmt::format("Title {}", i)), i);
    ASSERT_TRUE(doc.SetGap(i, 0.5 * i));
  }
  // A copy taken before the swaps, so the final comparison covers every field of every entry.
  const std::vector<CWaveFileInfo> first = doc.Entries();
  doc.Swap(3, 2);  // up
  doc.Swap(2, 1);  // up
  EXPECT_EQ(doc.Title(1), "Title 3");
  // Old entry 3 moved up two places with its whole record: gap 1.5, 4 seconds. Entry 2 is pushed
  // to index 3.
  EXPECT_EQ(doc.Entry(1).gap, 1.5);
  EXPECT_EQ(doc.Seconds(1), 4);
  EXPECT_EQ(doc.Title(3), "Title 2");
  doc.Swap(1, 2);  // down
  doc.Swap(2, 3);  // down
  EXPECT_EQ(doc.Entries(), first);
}

TEST_F(Playlist, RemovingAndRenamingTouchOnlyTheirEntry) {
  COrlixDoc doc(ui_);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(doc.AddFile(Sound(fmt::format("{}.wav", i), 44100), fmt::format("T{}", i)), i);
  doc.Rename(1, "Renamed");
  EXPECT_EQ(doc.Title(1), "Renamed");
  EXPECT_EQ(doc.Path(1), dir_.File("1.wav"));
  // Removing index 0 shifts every later entry down one place.
  doc.Remove(0);
  ASSERT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.Title(0), "Renamed");
  EXPECT_EQ(doc.Title(1), "T2");
}

TEST_F(Playlist, AGapOutsideZeroToThirtySecondsIsRefusedAndTheOldOneStays) {
  COrlixDoc doc(ui_);
  ASSERT_EQ(doc.AddFile(Sound("a.wav", 44100)), 0);
  struct Case {
    const char* text;
    bool accepted;
    double gap;
  };
  // The cases run in order and the refused ones come after "2.5", so each refusal has to leave 2.5
  // unchanged. Trailing text ("3 s"), an out-of-range exponent ("1e400"), "nan" and the empty
  // string are all refused.
  const Case cases[] = {
      {"0", true, 0.0},     {"30", true, 30.0},  {"2.5", true, 2.5}, {"-0.1", false, 2.5},
      {"30.1", false, 2.5}, {"abc", false, 2.5}, {"", false, 2.5},   {"1e400", false, 2.5},
      {"nan", false, 2.5},  {"3 s", false, 2.5}, {"0.1", true, 0.1},
  };
  for (const Case& c : cases) {
    // Cleared each time so that every case checks only its own message.
    ui_.errors.clear();
    EXPECT_EQ(doc.SetGapText(0, c.text), c.accepted) << c.text;
    EXPECT_EQ(doc.Entry(0).gap, c.gap) << c.text;
    EXPECT_EQ(ui_.errors, c.accepted
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{"Gap must be a value between 0 and 30 second."})
        << c.text;
  }
}

TEST_F(Playlist, ANewPlaylistLivesInTheWorkingFolderAndIsEmpty) {
  COrlixDoc doc(ui_);
  // A new document takes the process's working folder as its directory.
  EXPECT_EQ(doc.Directory(), std::filesystem::current_path().string());
  EXPECT_EQ(doc.Count(), 0);
  ASSERT_TRUE(doc.Save(dir_.File("empty.orx")));
  const std::string folder = std::filesystem::current_path().string();
  // The expected file is one length byte, the folder text, then a 16-bit count of zero. This
  // single-byte length form holds only while the folder path is short; longer texts take a 0xFF
  // prefix, as orx_file_test shows.
  std::vector<std::uint8_t> golden = {static_cast<std::uint8_t>(folder.size())};
  golden.insert(golden.end(), folder.begin(), folder.end());
  golden.insert(golden.end(), {0x00, 0x00});
  EXPECT_EQ(testing::ReadBytes(dir_.File("empty.orx")), golden);
}

TEST_F(Playlist, SavingAndOpeningKeepEveryField) {
  COrlixDoc doc(ui_);
  ASSERT_EQ(doc.AddFile(Sound("a.wav", 22050), "Half a second"), 0);
  ASSERT_EQ(doc.AddFile(Sound("b.wav", 44100 * 5)), 1);
  ASSERT_TRUE(doc.SetGap(0, 0.7));
  ASSERT_TRUE(doc.Save(dir_.File("list.orx")));
  COrlixDoc again(ui_);
  ASSERT_TRUE(again.Open(dir_.File("list.orx")));
  EXPECT_EQ(again.Entries(), doc.Entries());
  EXPECT_EQ(again.Directory(), doc.Directory());
  // 22050 frames is half a second, which is stored as the 1-second floor and read back as 1.
  EXPECT_EQ(again.Seconds(0), 1);  // stored as 1, not 0
  EXPECT_TRUE(ui_.errors.empty() && ui_.warnings.empty());
}

TEST_F(Playlist, OpeningDropsAVanishedFileWithTheMessageAndKeepsAndRefreshesTheRest) {
  COrlixDoc doc(ui_);
  ASSERT_EQ(doc.AddFile(Sound("a.wav", 44100 * 4), "First"), 0);
  ASSERT_EQ(doc.AddFile(Sound("b.wav", 44100 * 5), "Second"), 1);
  ASSERT_EQ(doc.AddFile(Sound("c.wav", 44100 * 5), "Third"), 2);
  ASSERT_EQ(doc.AddFile(Sound("d.wav", 44100 * 6), "Fourth"), 3);
  ASSERT_TRUE(doc.Save(dir_.File("list.orx")));
  ::unlink(dir_.File("b.wav").c_str());
  testing::WriteBytes(dir_.File("c.wav"), {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', '!'});
  Sound("d.wav", 44100 * 9);  // changed since it was added

  COrlixDoc again(ui_);
  ASSERT_TRUE(again.Open(dir_.File("list.orx")));
  // Both unusable entries give a warning that names the title and the path. They are reported in
  // list order.
  EXPECT_EQ(
      ui_.warnings,
      (std::vector<std::string>{
          "Cannot find file Second (" + dir_.File("b.wav") + ").\n File will be removed from the list.",
          "Cannot find file Third (" + dir_.File("c.wav") + ").\n File will be removed from the list."}));
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Title(0), "First");
  EXPECT_EQ(again.Title(1), "Fourth");
  // Open measures each file again, so the entry picks up d.wav's new 9 seconds and size instead of
  // the stored 6.
  EXPECT_EQ(again.Seconds(1), 9);
  EXPECT_EQ(again.Entry(1).bytes, 44 + 4 * 44100 * 9);
  // Measuring during Open sends nothing to errors, not even c.wav's bad header.
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(Playlist, AFailedSaveLeavesTheOldPlaylistWhole) {
  COrlixDoc doc(ui_);
  ASSERT_EQ(doc.AddFile(Sound("a.wav", 44100)), 0);
  const std::string path = dir_.File("list.orx");
  ASSERT_TRUE(doc.Save(path));
  const std::vector<std::uint8_t> before = testing::ReadBytes(path);
  ASSERT_EQ(doc.AddFile(Sound("b.wav", 44100)), 1);

  // A full disk: the new version cannot be written, and the old one stays as it was.
  bool saved;
  {
    // The limit lasts only for this block, so it is lifted before the file is read back for the
    // comparison.
    const testing::FileSizeLimit limit(20);
    saved = doc.Save(path);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(testing::ReadBytes(path), before);
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"Disk full. " + path + " was not changed."});
  // The failed save must leave behind no file whose name contains ".new".
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().string().find(".new"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velt
