// The NoisePrint library file, its refusal of damaged files, the dialog's operations with their name
// rules and audition samples, and the file that keeps the current NoisePrint between runs.
#include "spectral/noise_print_library.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/atomic_file.h"
#include "core/wave_file.h"
#include "spectral/current_noise_print.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

// The record carries one valid model (set 0, frame size 2) so that encoded records are not all
// zeros. hasSample decides whether Add copies sample 0 into a numbered audition sample.
NoisePrintRecord Captured(const std::string& name, int hasSample) {
  NoisePrintRecord record;
  record.name = name;
  record.sourcePath = "/music/take.wav";
  record.blockFirst = 10;
  record.blockLast = 9000;
  record.samplesPerSec = 44100;
  record.bitsPerSample = 16;
  record.channels = 2;
  record.models[0][2].valid = 1;
  record.models[0][2].power = 12.5f;
  record.hasSample = static_cast<std::int16_t>(hasSample);
  return record;
}

class NoisePrintLibraryTest : public ::testing::Test {
 protected:
  // Sample 0 belongs to the current NoisePrint; library entries get numbers from 1 upward.
  std::string Sample(std::int64_t n) const { return AuditionSamplePath(dir_.path(), n); }
  // The marker fills all 100 samples, so each copy can be told apart by its bytes.
  void WriteSampleZero(std::int16_t marker) {
    testing::WriteCanonicalWave(Sample(0), 1, 8000, 16, std::vector<std::int16_t>(100, marker));
  }
  // Takes a fresh "Anonymous" NoisePrint (with sample 0) and adds it under a name.
  bool AddNew(NoisePrintLibrary& library, const std::string& name, std::int16_t marker = 1) {
    // Sample 0 must exist before Add, which copies it under the library's next sample number.
    WriteSampleZero(marker);
    current_.Set(Captured("Anonymous", 1), -1);
    return library.Add(current_, name, ui_);
  }

  testing::ScratchDir dir_;
  testing::ScriptedUserInterface ui_;
  CurrentNoisePrint current_;
};

// A missing library file loads as empty, returns true and shows no message.
TEST_F(NoisePrintLibraryTest, AMissingFileIsAnEmptyLibrary) {
  NoisePrintLibrary library(dir_.path());
  EXPECT_TRUE(library.Load(ui_));
  EXPECT_TRUE(library.Records().empty());
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_EQ(library.Path(), dir_.File("vazivur.npl"));
}

TEST_F(NoisePrintLibraryTest, WritesCountRecordsAndNextSampleNumber) {
  NoisePrintLibrary library(dir_.path());
  ASSERT_TRUE(library.Load(ui_));
  ASSERT_TRUE(AddNew(library, "Hum"));
  current_.Set(Captured("Anonymous", 0), -1);
  ASSERT_TRUE(library.Add(current_, "Hiss", ui_));
  ASSERT_TRUE(library.Save(ui_));

  const std::vector<std::uint8_t> bytes = testing::ReadBytes(library.Path());
  // The layout is a 2-byte count, then records of 1498 bytes at offsets 2 and 1500, then a 4-byte
  // next sample number: 2 + 2 * 1498 + 4 = 3000 bytes.
  ASSERT_EQ(bytes.size(), 2u + 2 * 1498 + 4);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0);
  NoisePrintRecord first = Captured("Hum", 1);
  // Only "Hum" had a sample, so it takes number 1. "Hiss" keeps the default number, and the next
  // free number is 2.
  first.sampleNumber = 1;
  NoisePrintRecord second = Captured("Hiss", 0);
  const auto firstBytes = first.Encode();
  const auto secondBytes = second.Encode();
  EXPECT_TRUE(std::equal(firstBytes.begin(), firstBytes.end(), bytes.begin() + 2));
  EXPECT_TRUE(std::equal(secondBytes.begin(), secondBytes.end(), bytes.begin() + 1500));
  // The trailing next sample number is stored little-endian.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<std::uint8_t>{2, 0, 0, 0}));

  NoisePrintLibrary again(dir_.path());
  ASSERT_TRUE(again.Load(ui_));
  ASSERT_EQ(again.Records().size(), 2u);
  EXPECT_EQ(again.Records()[0], first);
  EXPECT_EQ(again.Records()[1], second);
  EXPECT_EQ(again.NextSampleNumber(), 2u);
}

// Each of four damaged files fails to load with one message and leaves the library empty. Add and
// Save are then refused, so the file on disk stays unchanged byte for byte.
TEST_F(NoisePrintLibraryTest, RefusesDamagedFilesAndNeverOverwritesThem) {
  NoisePrintLibrary::Contents one;
  one.records.push_back(Captured("Hum", 0));
  const std::vector<std::uint8_t> good = NoisePrintLibrary::Encode(one);
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> tooMany = good;
  // A count of 31 is reported as too many although the file also lacks records, so the count check
  // comes before the length check.
  tooMany[0] = 31;
  std::vector<std::uint8_t> unterminated = good;
  // This fills 32 bytes starting two bytes into the first record, leaving that field with no zero.
  std::memset(unterminated.data() + 2 + 2, 'x', 32);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::string path = dir_.File("vazivur.npl");
  const std::vector<Case> cases = {
      {"empty", {}, "The NoisePrint library " + path + " is damaged (it is truncated) and was not read."},
      {"truncated", truncated,
       "The NoisePrint library " + path + " is damaged (it is truncated) and was not read."},
      {"31 records", tooMany,
       "The NoisePrint library " + path +
           " is damaged (it claims more than 30 noiseprints) and was not read."},
      {"unterminated name", unterminated,
       "The NoisePrint library " + path +
           " is damaged (noiseprint 1 has a name or path without its terminating zero) and was not read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.errors.clear();
    testing::WriteBytes(path, c.bytes);
    NoisePrintLibrary library(dir_.path());
    EXPECT_FALSE(library.Load(ui_));
    EXPECT_EQ(ui_.errors, std::vector<std::string>{c.message});
    EXPECT_TRUE(library.Records().empty());
    current_.Set(Captured("Anonymous", 0), -1);
    EXPECT_FALSE(library.Add(current_, "New", ui_));
    EXPECT_FALSE(library.Save(ui_));
    EXPECT_EQ(testing::ReadBytes(path), c.bytes) << "the damaged file is left as it was";
  }
}

// For a change, a damaged library is moved aside (never written over) and an empty one takes its place.
TEST_F(NoisePrintLibraryTest, AChangeSetsADamagedLibraryAsideAndStartsAnEmptyOne) {
  const std::string path = dir_.File("vazivur.npl");
  const std::vector<std::uint8_t> damaged(4096, 0x41);  // what a full disk once left
  testing::WriteBytes(path, damaged);
  NoisePrintLibrary library(dir_.path());
  // With SetAside, Load returns true despite the damage. It reports one error and one warning, and
  // the warning names the copy of the damaged file.
  ASSERT_TRUE(library.Load(ui_, DamagedLibrary::SetAside));
  ASSERT_EQ(ui_.errors.size(), 1u);
  ASSERT_EQ(ui_.warnings.size(), 1u);
  const std::string prefix = "The damaged library was kept as ";
  ASSERT_EQ(ui_.warnings[0].rfind(prefix, 0), 0u) << ui_.warnings[0];
  // The copy's path runs from the end of the prefix up to the first ';'.
  const std::string aside = ui_.warnings[0].substr(prefix.size(), ui_.warnings[0].find(';') - prefix.size());
  EXPECT_EQ(testing::ReadBytes(aside), damaged);
  ASSERT_TRUE(AddNew(library, "Hum"));
  ASSERT_TRUE(library.Save(ui_));
  NoisePrintLibrary again(dir_.path());
  ASSERT_TRUE(again.Load(ui_));
  ASSERT_EQ(again.Records().size(), 1u);
  // Saving the new library leaves the set-aside copy untouched.
  EXPECT_EQ(testing::ReadBytes(aside), damaged);
}

// Every write of the library, its audition samples and the current NoisePrint goes through the atomic
// replacement: a failure at any step leaves each of them as it was, and readable.
TEST_F(NoisePrintLibraryTest, AFailureAtAnyStepOfASaveLeavesTheOldStoresReadable) {
  // Because it is a static local, the lambda below can read it without capturing, and so it
  // converts to AtomicFault.
  static AtomicStep failing;
  // The chosen step fails with ENOSPC; returning 0 lets every other step go through.
  const AtomicFault fault = [](AtomicStep step) { return step == failing ? ENOSPC : 0; };
  // Each of the four steps fails in turn, each time in a fresh directory with a good library,
  // state file and sample 0 already saved.
  for (const AtomicStep step :
       {AtomicStep::Create, AtomicStep::Write, AtomicStep::Sync, AtomicStep::Rename}) {
    testing::ScratchDir dir;
    NoisePrintLibrary library(dir.path());
    ASSERT_TRUE(library.Load(ui_));
    testing::WriteCanonicalWave(AuditionSamplePath(dir.path(), 0), 1, 8000, 16,
                                std::vector<std::int16_t>(100, 7));
    CurrentNoisePrint current;
    current.Set(Captured("Anonymous", 1), -1);
    ASSERT_TRUE(library.Add(current, "Hum", ui_));
    ASSERT_TRUE(library.Save(ui_));
    ASSERT_TRUE(current.Save(dir.path(), &ui_));
    const auto libraryBefore = testing::ReadBytes(library.Path());
    const auto stateBefore = testing::ReadBytes(CurrentNoisePrint::StatePath(dir.path()));
    const auto sampleBefore = testing::ReadBytes(AuditionSamplePath(dir.path(), 0));

    failing = step;
    // The fault is installed only after the good stores exist, so they are the baseline that must
    // survive.
    SetAtomicFaultForTesting(fault);
    testing::WriteCanonicalWave(AuditionSamplePath(dir.path(), 1), 1, 8000, 16,
                                std::vector<std::int16_t>(50, 9));
    current.Set(Captured("Anonymous", 1), -1);
    const bool added = library.Add(current, "Hiss", ui_);  // copies sample 0 to 2
    const bool saved = library.Save(ui_);
    const bool selected = library.Select(0, current, ui_);  // copies sample 1 to 0
    const bool stateSaved = current.Save(dir.path(), &ui_);
    SetAtomicFaultForTesting(nullptr);
    // Add and Select still return true although their sample copies fail, as sample 0 and the
    // absent sample 2 show below. Only the two Saves report the failure.
    EXPECT_TRUE(added);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(selected);
    EXPECT_FALSE(stateSaved);
    EXPECT_EQ(testing::ReadBytes(library.Path()), libraryBefore);
    EXPECT_EQ(testing::ReadBytes(CurrentNoisePrint::StatePath(dir.path())), stateBefore);
    EXPECT_EQ(testing::ReadBytes(AuditionSamplePath(dir.path(), 0)), sampleBefore);
    EXPECT_FALSE(testing::FileExists(AuditionSamplePath(dir.path(), 2)));
    // A fresh load still finds one record, so "Hiss" never reached the disk.
    NoisePrintLibrary again(dir.path());
    EXPECT_TRUE(again.Load(ui_));
    EXPECT_EQ(again.Records().size(), 1u);
  }
}

// "Anonymous" and "none" are refused only in exactly that case, since "anonymous" and "None" are
// accepted. Names of 1 to 31 bytes are allowed, so "" and 32 bytes are refused. A duplicate is
// found ignoring case, so "HUM" clashes with "Hum".
TEST_F(NoisePrintLibraryTest, NameRules) {
  NoisePrintLibrary library(dir_.path());
  ASSERT_TRUE(library.Load(ui_));
  ASSERT_TRUE(AddNew(library, "Hum"));
  struct Case {
    std::string name;
    const char* refusal;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"Anonymous", "Invalid name."},
      {"none", "Invalid name."},
      {"", "Invalid name."},
      {std::string(32, 'n'), "Invalid name."},
      {"HUM", "The NoisePrint with this name already exists."},
      {"anonymous", nullptr},
      {"None", nullptr},
      {std::string(31, 'n'), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.errors.clear();
    const bool added = AddNew(library, c.name);
    if (c.refusal) {
      EXPECT_FALSE(added);
      EXPECT_EQ(ui_.errors, std::vector<std::string>{c.refusal});
    } else {
      EXPECT_TRUE(added);
      EXPECT_TRUE(ui_.errors.empty());
      EXPECT_EQ(current_.Name(), c.name);
      // An accepted name makes its new entry, the last one, current.
      EXPECT_EQ(current_.SelectedIndex(), static_cast<int>(library.Records().size()) - 1);
    }
  }
  // Rename obeys the same rules, and the current NoisePrint follows its entry.
  ASSERT_TRUE(library.Select(0, current_, ui_));
  ui_.errors.clear();
  EXPECT_FALSE(library.Rename(0, "Anonymous", current_, ui_));
  // "ANONYMOUS" passes the name rule but clashes, ignoring case, with the "anonymous" entry added
  // above.
  EXPECT_FALSE(library.Rename(0, "ANONYMOUS", current_, ui_));
  EXPECT_EQ(ui_.errors,
            (std::vector<std::string>{"Invalid name.", "The NoisePrint with this name already exists."}));
  // Renaming the selected entry also renames the current NoisePrint.
  EXPECT_TRUE(library.Rename(0, "Mains hum", current_, ui_));
  EXPECT_EQ(library.Records()[0].name, "Mains hum");
  EXPECT_EQ(current_.Name(), "Mains hum");
}

// The limit is 30 entries. The 31st is refused with a message, and all 30 survive a Save and a
// Load.
TEST_F(NoisePrintLibraryTest, HoldsThirtyNoisePrints) {
  NoisePrintLibrary library(dir_.path());
  ASSERT_TRUE(library.Load(ui_));
  for (int i = 0; i < 30; ++i) {
    current_.Set(Captured("Anonymous", 0), -1);
    ASSERT_TRUE(library.Add(current_, "np" + std::to_string(i), ui_));
  }
  current_.Set(Captured("Anonymous", 0), -1);
  EXPECT_FALSE(library.Add(current_, "one more", ui_));
  EXPECT_EQ(ui_.errors, std::vector<std::string>{"Too many noiseprints."});
  ASSERT_TRUE(library.Save(ui_));
  NoisePrintLibrary again(dir_.path());
  ASSERT_TRUE(again.Load(ui_));
  EXPECT_EQ(again.Records().size(), 30u);
  // Without a current NoisePrint, Add does nothing and says nothing.
  NoisePrintLibrary empty(dir_.File("elsewhere"));
  CurrentNoisePrint none;
  ui_.errors.clear();
  EXPECT_FALSE(empty.Add(none, "x", ui_));
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(NoisePrintLibraryTest, AuditionSamplesFollowAddSelectAndRemove) {
  NoisePrintLibrary library(dir_.path());
  ASSERT_TRUE(library.Load(ui_));
  ASSERT_TRUE(AddNew(library, "A", 11));
  ASSERT_TRUE(AddNew(library, "B", 22));
  ASSERT_TRUE(AddNew(library, "C", 33));
  // Three samples were copied, so their numbers are 1, 2 and 3 and the next one is 4.
  EXPECT_EQ(library.Records()[0].sampleNumber, 1);
  EXPECT_EQ(library.Records()[2].sampleNumber, 3);
  EXPECT_EQ(library.NextSampleNumber(), 4u);
  // Entry B's sample is byte for byte the sample 0 that was current when B was added.
  EXPECT_EQ(testing::ReadBytes(Sample(2)),
            testing::CanonicalWave(1, 8000, 16, std::vector<std::int16_t>(100, 22)));

  // Selecting an entry copies its sample to sample 0 and makes it current.
  ASSERT_TRUE(library.Select(0, current_, ui_));
  EXPECT_EQ(current_.Name(), "A");
  // Sample 0 now matches A's sample 1.
  EXPECT_EQ(testing::ReadBytes(Sample(0)), testing::ReadBytes(Sample(1)));

  // Removing the current entry deletes its sample; the entry now at its place becomes current.
  ASSERT_TRUE(library.Remove(0, current_, ui_));
  EXPECT_FALSE(testing::FileExists(Sample(1)));
  EXPECT_EQ(current_.Name(), "B");
  EXPECT_EQ(current_.SelectedIndex(), 0);
  // B's sample 2 has been copied to sample 0.
  EXPECT_EQ(testing::ReadBytes(Sample(0)), testing::ReadBytes(Sample(2)));
  EXPECT_EQ(library.Records()[1].sampleNumber, 3) << "later samples keep their numbers";
  ASSERT_TRUE(AddNew(library, "D", 44));
  EXPECT_EQ(library.Records().back().sampleNumber, 4) << "the next number keeps growing";

  // Removing another entry leaves the current one, whose place moves up.
  ASSERT_TRUE(library.Select(2, current_, ui_));
  ASSERT_TRUE(library.Remove(0, current_, ui_));
  // The list is now [C, D], and the current entry D has moved up from index 2 to 1.
  EXPECT_EQ(current_.Name(), "D");
  EXPECT_EQ(current_.SelectedIndex(), 1);
  // Removing the last entry while it is current leaves no NoisePrint.
  ASSERT_TRUE(library.Remove(1, current_, ui_));
  // D was the last entry, so nothing moved into its place.
  EXPECT_FALSE(current_.HasNoisePrint());
  ASSERT_TRUE(library.Select(0, current_, ui_));
  ASSERT_TRUE(library.Remove(0, current_, ui_));
  EXPECT_FALSE(current_.HasNoisePrint()) << "removing the only entry leaves none";
  EXPECT_TRUE(library.Records().empty());
}

// With no NoisePrint, Save succeeds but writes no state file.
TEST_F(NoisePrintLibraryTest, TheCurrentNoisePrintIsKeptBetweenRuns) {
  CurrentNoisePrint none;
  ASSERT_TRUE(none.Save(dir_.path(), &ui_));
  EXPECT_FALSE(testing::FileExists(CurrentNoisePrint::StatePath(dir_.path())));

  const NoisePrintRecord record = Captured("Hum", 1);
  current_.Set(record, 4);
  ASSERT_TRUE(current_.Save(dir_.path(), &ui_));
  const std::string path = CurrentNoisePrint::StatePath(dir_.path());
  EXPECT_EQ(path, dir_.File("vazivur.npc"));
  const std::vector<std::uint8_t> bytes = testing::ReadBytes(path);
  // The state file holds the four characters "VNPC", the selected index as 4 little-endian bytes,
  // and then the record's 1498 bytes: 1506 bytes in all.
  ASSERT_EQ(bytes.size(), 1506u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VNPC");
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
            (std::vector<std::uint8_t>{4, 0, 0, 0}));
  const auto recordBytes = record.Encode();
  EXPECT_TRUE(std::equal(recordBytes.begin(), recordBytes.end(), bytes.begin() + 8));

  CurrentNoisePrint loaded;
  ASSERT_TRUE(loaded.Load(dir_.path(), &ui_));
  EXPECT_TRUE(loaded.HasNoisePrint());
  EXPECT_EQ(loaded.Record(), record);
  EXPECT_EQ(loaded.SelectedIndex(), 4);

  // A damaged state file is forgotten with a message, and kept aside under the name it gives.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 100);
  testing::WriteBytes(path, cut);
  // A file cut to 100 bytes fails to load and clears the NoisePrint loaded before.
  EXPECT_FALSE(loaded.Load(dir_.path(), &ui_));
  EXPECT_FALSE(loaded.HasNoisePrint());
  ASSERT_EQ(ui_.errors.size(), 1u);
  const std::string prefix =
      "The current noiseprint kept in " + path + " is damaged and was forgotten. It was kept as ";
  ASSERT_EQ(ui_.errors[0].rfind(prefix, 0), 0u) << ui_.errors[0];
  // The copy's path is everything after the prefix except the message's final character.
  const std::string aside = ui_.errors[0].substr(prefix.size(), ui_.errors[0].size() - prefix.size() - 1);
  EXPECT_EQ(testing::ReadBytes(aside), cut);
  // The damaged file is moved, not copied, so the next Load finds no file and succeeds with no
  // NoisePrint.
  EXPECT_FALSE(testing::FileExists(path));
  ASSERT_TRUE(loaded.Load(dir_.path(), &ui_));
  EXPECT_FALSE(loaded.HasNoisePrint());
}

}  // namespace
}  // namespace velt
