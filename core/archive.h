// The object archive: the serialisation of the program's document files (the ".orx" playlist, the
// Filter Builder library, the pattern library).
//
// An archive is a little-endian stream of plain fields, counts, strings and object records:
// - a count is 16 bits; a count of 0xFFFF or more is the 16-bit 0xFFFF followed by a 32-bit count;
// - a string is a length prefix and 8-bit characters without a terminator. Below 255 the length is one
//   byte; below 0xFFFE it is the byte 0xFF and a 16-bit length; longer, the byte 0xFF, the 16-bit
//   0xFFFF and a 32-bit length;
// - an object record opens with a 16-bit tag: 0x0000 for a missing object; 0xFFFF for the first object
//   of a class, followed by the class record (16-bit schema, 16-bit name length, the name's characters);
//   0x8000 | index for a later object of a class already seen, where index is the class's place in the
//   archive's map (classes and objects are numbered together from 1 in the order they appear, so the
//   first class of an archive is 0x8001). Indexes from 0x7FFF on are written as the tag 0x7FFF followed
//   by 0x80000000 | index. The object's fields follow its tag.
// A tag below 0x8000 other than 0x0000 refers back to an object already read; the documents built on
// this archive hold trees of distinct objects, so the reader refuses such references.
//
// The reader works on a byte span or on a BufferedFile from its current position, and is bounds-checked:
// every count and string length is checked against the bytes that remain before anything is allocated,
// so a damaged file can never ask for more memory than its own size. The first failure sticks: later
// reads yield zeros and empty strings, and error() / ErrorText() tell what went wrong. The writer
// appends to a caller's byte vector. Neither is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

class BufferedFile;

inline constexpr std::uint16_t kArchiveNullTag = 0x0000;
inline constexpr std::uint16_t kArchiveNewClassTag = 0xFFFF;
inline constexpr std::uint16_t kArchiveClassTag = 0x8000;
inline constexpr std::uint16_t kArchiveBigObjectTag = 0x7FFF;
inline constexpr std::uint32_t kArchiveBigClassTag = 0x80000000u;
inline constexpr std::uint16_t kArchiveBigCount = 0xFFFF;
inline constexpr std::uint8_t kArchiveLongString = 0xFF;
inline constexpr std::uint16_t kArchiveLongerString = 0xFFFF;
inline constexpr std::uint16_t kArchiveWideString = 0xFFFE;

// A serialisable class as the archive names it, with the schema number its records carry.
struct ArchiveClass {
  std::string_view name;
  std::uint16_t schema;
};

enum class ArchiveError {
  None,
  Truncated,        // the archive ends inside a field
  ReadFailed,       // the file could not be read (the file layer has reported it)
  CountTooLarge,    // a count promises more items than the bytes that remain could hold
  StringTooLong,    // a string's length runs past the end of the archive
  WideString,       // a string in 16-bit characters, which these documents never hold
  UnknownClass,     // a class name this document does not know
  WrongSchema,      // a known class with a schema this program cannot read
  BadClassTag,      // a tag naming a class that was never introduced
  ObjectReference,  // a tag referring back to an object already read
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void u8(std::uint8_t v) { Unsigned(v, 1); }
  void u16(std::uint16_t v) { Unsigned(v, 2); }
  void u32(std::uint32_t v) { Unsigned(v, 4); }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f64(double v);

  void Count(std::uint32_t count);
  // Strings longer than 4 GiB cannot be stored; a document never holds one.
  void String(std::string_view text);
  // The tag that opens an object of this class: the class record on the first object of the class,
  // the class's index afterwards. The caller writes the object's fields next.
  void ObjectTag(const ArchiveClass& type);
  void NullObject() { u16(kArchiveNullTag); }

  std::size_t size() const { return out_.size(); }

 private:
  void Unsigned(std::uint64_t value, int width);

  std::vector<std::uint8_t>& out_;
  struct Known {
    std::string name;
    std::uint32_t index;
  };
  std::vector<Known> classes_;
  std::uint32_t mapCount_ = 1;  // index 0 is the missing object
};

class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const std::uint8_t> bytes);
  // The reader keeps a view of the bytes: a temporary would be gone before the first read.
  explicit ArchiveReader(std::vector<std::uint8_t>&&) = delete;
  // Reads from the file's current position to its end. The file must stay open while reading.
  explicit ArchiveReader(BufferedFile& file);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool ok() const { return error_ == ArchiveError::None; }
  ArchiveError error() const { return error_; }
  // What went wrong, as a phrase for a message ("the file ends too early"); empty while ok.
  std::string ErrorText() const;
  // Bytes not yet read.
  std::uint64_t remaining() const;

  std::uint8_t u8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64();

  // A count of items that each take at least minItemBytes in the archive (at least 1 is assumed);
  // a count the remaining bytes cannot hold fails with CountTooLarge and yields 0.
  std::uint32_t Count(std::size_t minItemBytes);
  std::string String();

  // The tag of the next object. Returns the index into `known` of its class, or -1 for a missing
  // object (tag 0x0000) and after a failure (check ok()).
  int ObjectTag(std::span<const ArchiveClass> known);

 private:
  class Source;
  class SpanSource;
  class FileSource;

  bool Fill(void* out, std::size_t count);
  std::uint64_t Unsigned(int width);
  void Fail(ArchiveError error, std::string detail = {});

  std::unique_ptr<Source> source_;
  ArchiveError error_ = ArchiveError::None;
  std::string detail_;
  // Classes met so far with their map index and their place in the caller's table.
  struct Known {
    std::uint32_t index;
    int knownIndex;
  };
  std::vector<Known> classes_;
  std::uint32_t mapCount_ = 1;
};

}  // namespace velt
