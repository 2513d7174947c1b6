// The NoisePrint library: up to 30 named NoisePrints in the data folder's "vazivur.npl", with the
// audition samples ("%d.nps") beside it, and the operations of the NoisePrint dialog on it.
//
// Library file, little-endian:
//   0               uint16  count of records, 0..30
//   2               NoisePrintRecord x count, in list order
//   2 + 1498 count  uint32  number to give the next audition sample file
// A missing file is an empty library. A file that is truncated, claims more than 30 records or holds
// a name or path without its terminating zero is never overwritten: reading it for a look refuses it
// with a message (every operation that would write it refuses too); reading it for a change moves it
// aside under a name the message gives and starts an empty library. The file and the samples are
// replaced atomically (core/atomic_file.h); a change between processes is serialised by the caller
// holding the library's StoreLock across Load and Save.
//
// Audition sample 0 belongs to the current NoisePrint; a record with a sample owns the file with its
// stored number. Add copies sample 0 to the next number; selecting copies a record's sample to 0;
// removing deletes the record's sample. Names: "Anonymous" and "none" (exact case) are refused as
// "Invalid name.", as are empty names and names longer than 31 bytes (the record's field); a name equal
// to a stored one regardless of letter case is refused as existing.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spectral/noise_print_record.h"

namespace velt {

class CurrentNoisePrint;
class UserInterface;

enum class DamagedLibrary {
  Refuse,    // a look: the message, and nothing may be changed
  SetAside,  // a change: the damaged file is kept aside and an empty library takes its place
};

class NoisePrintLibrary {
 public:
  static constexpr int kCapacity = 30;
  static constexpr const char* kExtension = "npl";

  enum class Decoded { Ok, Truncated, TooManyRecords, Unterminated };
  struct Contents {
    std::vector<NoisePrintRecord> records;
    std::uint32_t nextSampleNumber = 1;
  };

  // The library of a data folder (see core/data_folder.h for the standard one).
  explicit NoisePrintLibrary(std::string folder);

  // Reads the file; a missing file gives an empty library. False (with the message) when the file
  // cannot be read, or is damaged and not set aside; the object then refuses to change anything.
  bool Load(UserInterface& ui, DamagedLibrary damaged = DamagedLibrary::Refuse);
  // Replaces the file atomically: count, records, next sample number.
  bool Save(UserInterface& ui);

  const std::vector<NoisePrintRecord>& Records() const { return contents_.records; }
  std::uint32_t NextSampleNumber() const { return contents_.nextSampleNumber; }
  bool Readable() const { return readable_; }
  const std::string& Folder() const { return folder_; }
  std::string Path() const;
  // The index of the record with this name regardless of letter case, or -1.
  int Find(const std::string& name) const;
  // The message that refuses a name, or nullopt when the name may be given.
  std::optional<std::string> CheckName(const std::string& name) const;

  // "A&dd": a new record at the end from the current NoisePrint, which becomes that entry. False
  // with "Too many noiseprints." when full or with a name message; false without a message when
  // there is no current NoisePrint. The file is not written (Save does).
  bool Add(CurrentNoisePrint& current, const std::string& name, UserInterface& ui);
  // "&Rename" of the record at index (the current NoisePrint follows when it is that entry).
  bool Rename(int index, const std::string& name, CurrentNoisePrint& current, UserInterface& ui);
  // "R&emove" of the record at index: deletes its sample file and closes the gap. When it was the
  // current NoisePrint's entry, the record now at that position becomes current, or none.
  bool Remove(int index, CurrentNoisePrint& current, UserInterface& ui);
  // Selecting the record at index makes it the current NoisePrint (its sample is copied to sample 0).
  bool Select(int index, CurrentNoisePrint& current, UserInterface& ui);

  // The file's layout, for tests and the fuzzer.
  static Decoded Decode(std::span<const std::uint8_t> bytes, Contents& out, int* badRecord = nullptr);
  static std::vector<std::uint8_t> Encode(const Contents& contents);

 private:
  bool CopySample(std::int64_t from, std::int64_t to, UserInterface& ui) const;

  std::string folder_;
  Contents contents_;
  bool readable_ = true;
};

}  // namespace velt
