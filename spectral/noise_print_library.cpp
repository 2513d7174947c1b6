/*
 * Keeps the NoisePrint library in memory and reads and writes its file in the data folder. The
 * file holds a 16-bit count, that many fixed-size records, and then a 32-bit next sample number.
 * Save, Add, Rename, Remove and Select do nothing until Load has set readable_. The editing
 * methods keep the caller's CurrentNoisePrint in step: its selected index and its audition sample
 * 0, which is copied to or from numbered sample files through AtomicFile. Edits stay in memory
 * until Save replaces the file.
 */
#include "spectral/noise_print_library.h"

#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/byte_io.h"
#include "core/data_folder.h"
#include "core/user_interface.h"
#include "spectral/current_noise_print.h"
#include "spectral/texts.h"

namespace velt {

namespace {

// Compares byte by byte through tolower; the cast to unsigned char keeps bytes above 127 valid for
// tolower.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

NoisePrintLibrary::NoisePrintLibrary(std::string folder) : folder_(std::move(folder)) {}

std::string NoisePrintLibrary::Path() const {
  return folder_ + "/" + kProgramDataBaseName + "." + kExtension;
}

NoisePrintLibrary::Decoded NoisePrintLibrary::Decode(std::span<const std::uint8_t> bytes, Contents& out,
                                                     int* badRecord) {
  ByteReader in(bytes);
  const std::uint16_t count = in.u16();
  if (!in.ok()) return Decoded::Truncated;
  if (count > kCapacity) return Decoded::TooManyRecords;
  // The whole length is known before any record is read.
  if (bytes.size() < 2 + std::size_t{count} * NoisePrintRecord::kSize + 4) return Decoded::Truncated;
  // Records are decoded into a local copy, so out is left untouched on every failure.
  Contents contents;
  contents.records.resize(count);
  for (int i = 0; i < count; ++i) {
    switch (NoisePrintRecord::Decode(in, contents.records[static_cast<std::size_t>(i)])) {
      case NoisePrintRecord::Decoded::Ok:
        break;
      case NoisePrintRecord::Decoded::Truncated:
        return Decoded::Truncated;
      case NoisePrintRecord::Decoded::Unterminated:
        // The record number is 1-based for the message.
        if (badRecord) *badRecord = i + 1;
        return Decoded::Unterminated;
    }
  }
  contents.nextSampleNumber = in.u32();
  if (!in.ok()) return Decoded::Truncated;
  out = std::move(contents);
  return Decoded::Ok;
}

std::vector<std::uint8_t> NoisePrintLibrary::Encode(const Contents& contents) {
  // Only the first kCapacity records are written, and the count written matches.
  const std::size_t count = std::min<std::size_t>(contents.records.size(), kCapacity);
  std::vector<std::uint8_t> bytes(2 + count * NoisePrintRecord::kSize + 4);
  ByteWriter out(bytes);
  out.u16(static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i)
    contents.records[i].Encode(out);
  out.u32(contents.nextSampleNumber);
  return bytes;
}

bool NoisePrintLibrary::Load(UserInterface& ui, DamagedLibrary damaged) {
  contents_ = Contents{};
  readable_ = false;
  const std::string path = Path();
  // No file yet means an empty library that can be saved.
  if (::access(path.c_str(), F_OK) != 0) {
    readable_ = true;
    return true;
  }
  BufferedFile file(&ui);
  if (!file.Open(path, kOpenRead)) return false;
  const std::int64_t length = file.GetLength();
  // A library holds at most 30 records; anything longer than that is read only as far as it counts.
  const std::int64_t most = 2 + kCapacity * static_cast<std::int64_t>(NoisePrintRecord::kSize) + 4;
  // A negative length gives an empty buffer, which Decode reports as truncated.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, most)));
  const std::int64_t got = file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
  // A short read fails without a damage message. readable_ stays false, so Save will not write
  // over the file.
  if (got != static_cast<std::int64_t>(bytes.size())) return false;
  int bad = 0;
  std::string damage;
  switch (Decode(bytes, contents_, &bad)) {
    case Decoded::Ok:
      readable_ = true;
      return true;
    case Decoded::Truncated:
      damage = fmt::sprintf(text::kLibraryTruncated, path);
      break;
    case Decoded::TooManyRecords:
      damage = fmt::sprintf(text::kLibraryTooManyRecords, path);
      break;
    case Decoded::Unterminated:
      damage = fmt::sprintf(text::kLibraryUnterminated, path, bad);
      break;
  }
  contents_ = Contents{};
  // Refuse reports the damage and leaves readable_ false, so the file stays as it is.
  if (damaged == DamagedLibrary::Refuse) {
    ui.Error(damage);
    return false;
  }
  // The damaged file may still hold NoisePrints someone can recover: it is kept under a name of its own,
  // never written over.
  ui.Error(damage);
  const std::string aside = SetDamagedAside(path, ui);
  // An empty name means the file could not be moved aside. The library then stays unreadable, and
  // Save cannot replace the damaged file.
  if (aside.empty()) return false;
  ui.Warning(fmt::format("The damaged library was kept as {}; a new, empty library is started.", aside));
  readable_ = true;
  return true;
}

bool NoisePrintLibrary::Save(UserInterface& ui) {
  if (!readable_) return false;
  return ReplaceFile(Path(), Encode(contents_), ui);
}

int NoisePrintLibrary::Find(const std::string& name) const {
  for (std::size_t i = 0; i < contents_.records.size(); ++i) {
    if (SameIgnoringCase(contents_.records[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Rejects the two reserved names, an empty name, a name too long for the record's field, and a
// name already in the list in any letter case.
std::optional<std::string> NoisePrintLibrary::CheckName(const std::string& name) const {
  if (name == text::kAnonymous || name == text::kNone || name.empty() ||
      name.size() >= NoisePrintRecord::kNameField) {
    return std::string(text::kInvalidName);
  }
  if (Find(name) >= 0) return std::string(text::kNameExists);
  return std::nullopt;
}

bool NoisePrintLibrary::CopySample(std::int64_t from, std::int64_t to, UserInterface& ui) const {
  BufferedFile source(&ui);
  if (!source.Open(AuditionSamplePath(folder_, from), kOpenRead)) return false;
  // Sample 0 is replaced whole too: a copy that stops part way must not leave the current NoisePrint
  // with a broken sample.
  AtomicFile target(AuditionSamplePath(folder_, to));
  if (!target.Begin(ui)) return false;
  // The sample is copied in 64 KiB pieces until a read returns 0.
  std::vector<std::uint8_t> block(65536);
  for (;;) {
    const std::int64_t got = source.Read(block.data(), static_cast<std::int64_t>(block.size()));
    // A read or write error returns before Commit is reached.
    if (got < 0) return false;
    if (got == 0) break;
    if (!target.Write(std::span(block.data(), static_cast<std::size_t>(got)), ui)) return false;
  }
  return target.Commit(ui);
}

bool NoisePrintLibrary::Add(CurrentNoisePrint& current, const std::string& name, UserInterface& ui) {
  if (!readable_) return false;
  if (static_cast<int>(contents_.records.size()) >= kCapacity) {
    ui.Error(text::kTooManyNoisePrints);
    return false;
  }
  if (!current.HasNoisePrint()) return false;
  if (const auto refusal = CheckName(name)) {
    ui.Error(*refusal);
    return false;
  }
  NoisePrintRecord record = current.Record();
  record.name = name;
  if (current.Record().hasSample == 1) {
    const std::uint32_t number = contents_.nextSampleNumber;
    // Only a successful copy uses and advances nextSampleNumber. A failed copy adds the entry
    // without a sample instead of failing the add.
    if (CopySample(0, number, ui)) {
      record.hasSample = 1;
      record.sampleNumber = static_cast<std::int32_t>(number);
      ++contents_.nextSampleNumber;
    } else {
      record.hasSample = 0;
      record.sampleNumber = 0;
    }
  } else {
    record.hasSample = 0;
    record.sampleNumber = 0;
  }
  contents_.records.push_back(record);
  // Sample 0 stays a copy of the new entry's sample, as after selecting it.
  current.Set(std::move(record), static_cast<int>(contents_.records.size()) - 1);
  return true;
}

bool NoisePrintLibrary::Rename(int index, const std::string& name, CurrentNoisePrint& current,
                               UserInterface& ui) {
  if (!readable_ || index < 0 || index >= static_cast<int>(contents_.records.size())) return false;
  if (const auto refusal = CheckName(name)) {
    ui.Error(*refusal);
    return false;
  }
  contents_.records[static_cast<std::size_t>(index)].name = name;
  // The current NoisePrint follows a rename only when it is this entry.
  if (current.HasNoisePrint() && current.SelectedIndex() == index) current.Rename(name);
  return true;
}

bool NoisePrintLibrary::Remove(int index, CurrentNoisePrint& current, UserInterface& ui) {
  if (!readable_ || index < 0 || index >= static_cast<int>(contents_.records.size())) return false;
  const NoisePrintRecord& record = contents_.records[static_cast<std::size_t>(index)];
  // Number 0 is the current NoisePrint's own sample file, so it is not deleted here. The unlink
  // result is not checked.
  if (record.hasSample == 1 && record.sampleNumber != 0) {
    ::unlink(AuditionSamplePath(folder_, record.sampleNumber).c_str());
  }
  contents_.records.erase(contents_.records.begin() + index);
  if (!current.HasNoisePrint()) return true;
  const int selected = current.SelectedIndex();
  // The entry that moved into the removed slot is selected, or current is cleared if the last
  // entry went. For example, removing index 2 of 4 while 2 is selected selects the former index 3.
  if (selected == index) {
    if (index < static_cast<int>(contents_.records.size())) {
      Select(index, current, ui);
    } else {
      current.Clear();
    }
  } else if (selected > index) {
    current.SetSelectedIndex(selected - 1);
  }
  return true;
}

bool NoisePrintLibrary::Select(int index, CurrentNoisePrint& current, UserInterface& ui) {
  if (!readable_ || index < 0 || index >= static_cast<int>(contents_.records.size())) return false;
  const NoisePrintRecord& record = contents_.records[static_cast<std::size_t>(index)];
  current.Set(record, index);
  // The stored sample is copied into slot 0. Its result is not checked, so Select succeeds even if
  // the copy fails.
  if (record.hasSample == 1 && record.sampleNumber != 0) CopySample(record.sampleNumber, 0, ui);
  return true;
}

}  // namespace velt
