// Little-endian record serialisation.
//
// Every on-disk record of the system is read and written field by field through these two classes,
// never by casting packed structs. Offsets are bytes from the start of the span. The reader is
// bounds-checked: a read past the end yields zeros and clears ok(), so a decoder reads all its fields
// and checks ok() once. Neither class allocates; the writer writes into a caller's span.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace velt {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return offset_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return offset_ <= bytes_.size() ? bytes_.size() - offset_ : 0; }
  void Seek(std::size_t offset) {
    if (offset > bytes_.size()) ok_ = false;
    offset_ = offset;
  }
  void Skip(std::size_t count) { Seek(offset_ + count); }

  std::uint8_t u8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() {
    const std::uint64_t low = u32();
    const std::uint64_t high = u32();
    return std::bit_cast<double>(low | (high << 32));
  }
  // Copies count bytes (zeros past the end).
  void bytes(void* out, std::size_t count) {
    auto* dst = static_cast<std::uint8_t*>(out);
    std::memset(dst, 0, count);
    if (!Available(count)) return;
    std::memcpy(dst, bytes_.data() + offset_, count);
    offset_ += count;
  }
  // A zero-terminated text field of a fixed width: the text up to the first zero. A field with no
  // terminator yields its whole width and sets *terminated to false when given.
  std::string text(std::size_t width, bool* terminated = nullptr) {
    if (terminated) *terminated = false;
    if (!Available(width)) return {};
    const char* begin = reinterpret_cast<const char*>(bytes_.data() + offset_);
    const char* end = std::find(begin, begin + width, '\0');
    if (terminated) *terminated = end != begin + width;
    offset_ += width;
    return std::string(begin, end);
  }
  bool Matches(std::string_view literal) {
    if (!Available(literal.size())) return false;
    const bool same = std::memcmp(bytes_.data() + offset_, literal.data(), literal.size()) == 0;
    offset_ += literal.size();
    return same;
  }

 private:
  bool Available(std::size_t count) {
    if (!ok_ || offset_ > bytes_.size() || bytes_.size() - offset_ < count) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::uint64_t Unsigned(std::size_t width) {
    if (!Available(width)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value |= std::uint64_t{bytes_[offset_ + i]} << (8 * i);
    offset_ += width;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  std::size_t offset() const { return offset_; }
  void Seek(std::size_t offset) {
    if (offset > bytes_.size()) ok_ = false;
    offset_ = offset;
  }

  void u8(std::uint8_t v) { Unsigned(v, 1); }
  void u16(std::uint16_t v) { Unsigned(v, 2); }
  void u32(std::uint32_t v) { Unsigned(v, 4); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
  }
  void bytes(const void* data, std::size_t count) {
    if (!Available(count)) return;
    std::memcpy(bytes_.data() + offset_, data, count);
    offset_ += count;
  }
  void zeros(std::size_t count) {
    if (!Available(count)) return;
    std::memset(bytes_.data() + offset_, 0, count);
    offset_ += count;
  }
  // A zero-terminated text in a field of a fixed width. Returns false (and writes nothing) when the
  // text and its terminator do not fit: a path is never silently cut.
  bool text(std::string_view value, std::size_t width) {
    if (value.size() + 1 > width) return false;
    if (!Available(width)) return false;
    std::memset(bytes_.data() + offset_, 0, width);
    std::memcpy(bytes_.data() + offset_, value.data(), value.size());
    offset_ += width;
    return true;
  }
  // Literal bytes such as a magic or chunk identifier (no terminator).
  void literal(std::string_view value) { bytes(value.data(), value.size()); }

 private:
  bool Available(std::size_t count) {
    if (!ok_ || offset_ > bytes_.size() || bytes_.size() - offset_ < count) {
      ok_ = false;
      return false;
    }
    return true;
  }
  void Unsigned(std::uint64_t value, std::size_t width) {
    if (!Available(width)) return;
    for (std::size_t i = 0; i < width; ++i)
      bytes_[offset_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
    offset_ += width;
  }

  std::span<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace velt
