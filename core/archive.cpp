/*
 * Writes and reads a little-endian binary archive of fixed-width numbers, counts, length-prefixed
 * strings and class tags. ArchiveWriter appends to its byte vector; ArchiveReader pulls bytes from
 * a Source over either a byte span or a BufferedFile. Reader errors stick: the first Fail is kept,
 * and every later read returns zero or empty without touching the source, so a caller can read a
 * whole record and check ok() once. Both sides number each new class and each object in one
 * running sequence, mapCount_, so that a class index written by the writer finds the same class in
 * the reader's map.
 */
#include "core/archive.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "core/buffered_file.h"

namespace velt {

// ---- writer ----

void ArchiveWriter::Unsigned(std::uint64_t value, int width) {
  // Bytes go out low byte first, width of them; bits above 8 × width are dropped. 0x1234 at width
  // 2 gives 34 12.
  for (int i = 0; i < width; ++i)
    out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ArchiveWriter::f64(double v) {
  // The double's raw bit pattern is stored, so every value, NaN included, comes back bit for bit.
  Unsigned(std::bit_cast<std::uint64_t>(v), 8);
}

void ArchiveWriter::Count(std::uint32_t count) {
  // Counts below kArchiveBigCount take 16 bits; larger ones take the marker and then 32 bits, the
  // form the reader's Count undoes.
  if (count < kArchiveBigCount) {
    u16(static_cast<std::uint16_t>(count));
    return;
  }
  u16(kArchiveBigCount);
  u32(count);
}

void ArchiveWriter::String(std::string_view text) {
  assert(text.size() <= std::numeric_limits<std::uint32_t>::max() && "a string of 4 GiB or more");
  const auto length = static_cast<std::uint32_t>(text.size());
  // Three forms: an 8-bit length; kArchiveLongString then a 16-bit length; or kArchiveLongString,
  // kArchiveLongerString and a 32-bit length.
  if (length < kArchiveLongString) {
    u8(static_cast<std::uint8_t>(length));
  } else if (length < kArchiveWideString) {
    u8(kArchiveLongString);
    u16(static_cast<std::uint16_t>(length));
  } else {
    u8(kArchiveLongString);
    u16(kArchiveLongerString);
    u32(length);
  }
  // The bytes follow the length as they are, with no terminator.
  out_.insert(out_.end(), text.begin(), text.end());
}

void ArchiveWriter::ObjectTag(const ArchiveClass& type) {
  // Classes are found by a linear search on name over those already written.
  const auto known =
      std::find_if(classes_.begin(), classes_.end(), [&](const Known& k) { return k.name == type.name; });
  if (known == classes_.end()) {
    assert(type.name.size() < 0x10000 && "a class name fits a 16-bit length");
    // On first use a class is written in full: the new-class tag, its schema, a 16-bit name length
    // and the name, and it takes the next index in mapCount_.
    u16(kArchiveNewClassTag);
    u16(type.schema);
    u16(static_cast<std::uint16_t>(type.name.size()));
    out_.insert(out_.end(), type.name.begin(), type.name.end());
    classes_.push_back({std::string(type.name), mapCount_++});
  } else if (known->index < kArchiveBigObjectTag) {
    u16(static_cast<std::uint16_t>(kArchiveClassTag | known->index));
  } else {
    u16(kArchiveBigObjectTag);
    u32(kArchiveBigClassTag | known->index);
  }
  // The object itself takes the next index, so that later class indexes match a reader's map.
  ++mapCount_;
}

// ---- reader sources ----

class ArchiveReader::Source {
 public:
  virtual ~Source() = default;
  // False when fewer than count bytes could be had; *failed tells a read error from the end.
  virtual bool Read(void* out, std::size_t count, bool* failed) = 0;
  virtual std::uint64_t Remaining() const = 0;
};

class ArchiveReader::SpanSource final : public Source {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Read(void* out, std::size_t count, bool* failed) override {
    *failed = false;
    // The test is written as size minus offset so it cannot overflow; offset never passes the
    // span's size.
    if (bytes_.size() - offset_ < count) return false;
    // A zero-byte read succeeds without calling memcpy.
    if (count) std::memcpy(out, bytes_.data() + offset_, count);
    offset_ += count;
    return true;
  }
  std::uint64_t Remaining() const override { return bytes_.size() - offset_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

class ArchiveReader::FileSource final : public Source {
 public:
  explicit FileSource(BufferedFile& file) : file_(file) {
    const std::int64_t length = file.GetLength64();
    const std::int64_t position = file.GetPosition();
    // The bytes left are fixed once from the file's length and position; a failed query, or a
    // position at or past the end, leaves nothing to read.
    remaining_ =
        length >= 0 && position >= 0 && length > position ? static_cast<std::uint64_t>(length - position) : 0;
  }
  bool Read(void* out, std::size_t count, bool* failed) override {
    *failed = false;
    // A read past the known end fails as the end of the file without touching the file.
    if (count > remaining_) return false;
    const std::int64_t got = file_.Read(out, static_cast<std::int64_t>(count));
    if (got != static_cast<std::int64_t>(count)) {
      *failed = got < 0;
      remaining_ = 0;
      return false;
    }
    remaining_ -= count;
    return true;
  }
  std::uint64_t Remaining() const override { return remaining_; }

 private:
  BufferedFile& file_;
  std::uint64_t remaining_ = 0;
};

// ---- reader ----

ArchiveReader::ArchiveReader(std::span<const std::uint8_t> bytes)
    : source_(std::make_unique<SpanSource>(bytes)) {}

ArchiveReader::ArchiveReader(BufferedFile& file) : source_(std::make_unique<FileSource>(file)) {}

ArchiveReader::~ArchiveReader() = default;

std::uint64_t ArchiveReader::remaining() const {
  return source_->Remaining();
}

void ArchiveReader::Fail(ArchiveError error, std::string detail) {
  // Only the first error and its detail are kept; later failures do not replace them.
  if (!ok()) return;
  error_ = error;
  detail_ = std::move(detail);
}

bool ArchiveReader::Fill(void* out, std::size_t count) {
  // After an error no more bytes are taken from the source.
  if (!ok()) return false;
  bool failed = false;
  if (source_->Read(out, count, &failed)) return true;
  Fail(failed ? ArchiveError::ReadFailed : ArchiveError::Truncated);
  return false;
}

std::uint64_t ArchiveReader::Unsigned(int width) {
  std::uint8_t bytes[8] = {};
  // On failure the value is 0, and callers tell it from a real zero through ok().
  if (!Fill(bytes, static_cast<std::size_t>(width))) return 0;
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

double ArchiveReader::f64() {
  return std::bit_cast<double>(Unsigned(8));
}

std::uint32_t ArchiveReader::Count(std::size_t minItemBytes) {
  std::uint32_t count = u16();
  if (count == kArchiveBigCount) count = u32();
  if (!ok()) return 0;
  // The count is refused unless the bytes left can hold that many items of at least minItemBytes
  // each (1 at the least): 1000 items of 8 bytes need 8000 bytes left.
  const std::uint64_t needed = std::uint64_t{count} * std::max<std::size_t>(minItemBytes, 1);
  if (needed > remaining()) {
    Fail(ArchiveError::CountTooLarge, std::to_string(count));
    return 0;
  }
  return count;
}

std::string ArchiveReader::String() {
  std::uint64_t length = u8();
  if (length == kArchiveLongString) {
    length = u16();
    // This 16-bit value is refused as a text in 16-bit characters.
    if (length == kArchiveWideString) {
      Fail(ArchiveError::WideString);
      return {};
    }
    if (length == kArchiveLongerString) length = u32();
  }
  if (!ok()) return {};
  // The length is checked against the bytes left before the string is allocated, so a damaged
  // length fails instead of allocating.
  if (length > remaining()) {
    Fail(ArchiveError::StringTooLong, std::to_string(length));
    return {};
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  if (!Fill(text.data(), text.size())) return {};
  return text;
}

int ArchiveReader::ObjectTag(std::span<const ArchiveClass> known) {
  const std::uint16_t tag = u16();
  if (!ok()) return -1;
  if (tag == kArchiveNullTag) return -1;

  if (tag == kArchiveNewClassTag) {
    const std::uint16_t schema = u16();
    const std::uint16_t nameLength = u16();
    if (!ok()) return -1;
    // The class name's length is checked against the bytes left before it is allocated.
    if (nameLength > remaining()) {
      Fail(ArchiveError::StringTooLong, std::to_string(nameLength));
      return -1;
    }
    std::string name(nameLength, '\0');
    if (!Fill(name.data(), name.size())) return -1;
    int found = -1;
    // If a name appears twice in known, the last match is taken.
    for (std::size_t i = 0; i < known.size(); ++i) {
      if (known[i].name == name) found = static_cast<int>(i);
    }
    if (found < 0) {
      Fail(ArchiveError::UnknownClass, name);
      return -1;
    }
    if (known[static_cast<std::size_t>(found)].schema != schema) {
      Fail(ArchiveError::WrongSchema,
           fmt::format("{} {} (expected {})", name, schema, known[static_cast<std::size_t>(found)].schema));
      return -1;
    }
    // As on the writer's side, the class takes one index and the object the next.
    classes_.push_back({mapCount_++, found});
    ++mapCount_;  // the object
    return found;
  }

  std::uint32_t value = 0;
  if (tag == kArchiveBigObjectTag) {
    value = u32();
    if (!ok()) return -1;
  } else {
    // A 16-bit tag is widened to the same shape as the 32-bit form, with the class-tag bits moved
    // up 16 places and the rest kept as the index, so one test below covers both.
    value = (std::uint32_t{tag} & kArchiveClassTag) << 16 | (tag & ~kArchiveClassTag);
  }
  // A tag without the class bit refers to an earlier object, which this reader does not accept.
  if ((value & kArchiveBigClassTag) == 0) {
    Fail(ArchiveError::ObjectReference, fmt::format("0x{:04X}", tag));
    return -1;
  }
  const std::uint32_t index = value & ~kArchiveBigClassTag;
  const auto it =
      std::find_if(classes_.begin(), classes_.end(), [&](const Known& k) { return k.index == index; });
  if (it == classes_.end()) {
    Fail(ArchiveError::BadClassTag, fmt::format("0x{:04X}", tag));
    return -1;
  }
  // Each object of a class already seen still takes one index, keeping the numbering in step with
  // the writer.
  ++mapCount_;
  return it->knownIndex;
}

std::string ArchiveReader::ErrorText() const {
  // Each error gets a sentence, with the detail kept by Fail filled in where one is given;
  // ArchiveError::None gives an empty text.
  switch (error_) {
    case ArchiveError::None:
      return {};
    case ArchiveError::Truncated:
      return "the file ends too early";
    case ArchiveError::ReadFailed:
      return "the file could not be read";
    case ArchiveError::CountTooLarge:
      return fmt::format("it claims {} items, more than the rest of the file can hold", detail_);
    case ArchiveError::StringTooLong:
      return fmt::format("a text of {} bytes runs past the end of the file", detail_);
    case ArchiveError::WideString:
      return "it holds a text in 16-bit characters";
    case ArchiveError::UnknownClass:
      return fmt::format("it holds objects of the unknown class \"{}\"", detail_);
    case ArchiveError::WrongSchema:
      return fmt::format("it holds objects of class {}, a schema this program cannot read", detail_);
    case ArchiveError::BadClassTag:
      return fmt::format("an object tag {} names no class seen before it", detail_);
    case ArchiveError::ObjectReference:
      return fmt::format("an object tag {} refers back to an earlier object", detail_);
  }
  // Reached only for a value outside the named errors.
  return "it is damaged";
}

}  // namespace velt
