#include "core/wave_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/byte_io.h"
#include "core/temporary_folder.h"
#include "core/texts.h"

namespace velt {

static_assert(std::endian::native == std::endian::little, "sample data is handed to callers as stored");

namespace {

// Chunk identifiers in the wild are letters, digits, blanks and underscores ("fmt ", "id3 ", "_PMX").
bool LooksLikeChunkId(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    const int ch = p[i];
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!alnum && ch != ' ' && ch != '_') return false;
  }
  return true;
}

}  // namespace

WaveFile::WaveFile(UserInterface* ui) : BufferedFile(ui) {}

void WaveFile::ResetState() {
  header_ = WaveHeader{};
  headerValid_ = false;
  raw_ = false;
  dataOffset_ = 44;
  fmtBodyOffset_ = 20;
  modified_ = false;
  hasTrailingChunks_ = false;
  trailingBytes_ = 0;
  dataEnd_ = 44;
  trailingPadded_ = false;
  beyondRiff_ = 0;
  chunks_.clear();
}

bool WaveFile::Open(const std::string& path, unsigned mode, const WaveHeader* rawFormat) {
  ResetState();
  if (!BufferedFile::Open(path, mode)) return false;
  if (rawFormat) {
    if (rawFormat->blockAlign <= 0) {
      Close();
      return false;
    }
    raw_ = true;
    header_ = *rawFormat;
    dataOffset_ = 0;
    fmtBodyOffset_ = 0;
    headerValid_ = true;
    RefreshSizes();
    return true;
  }
  if (mode & kOpenCreate) {
    headerValid_ = true;
    dataEnd_ = dataOffset_;
    if (!WriteHeaderBytes()) return false;
  } else if (!ReadHeader()) {
    SetOk(false);
    Report(text::kCouldntReadHeader);
    Close();
    return false;
  }
  // Frame 0 is where reading and writing start.
  return Seek(0, SeekOrigin::Begin) >= 0;
}

bool WaveFile::ReadHeader() {
  const std::int64_t fileSize = GetLength64();
  if (fileSize < 12) return false;

  std::array<std::uint8_t, 16> bytes{};
  if (ReadAt(0, bytes.data(), 12) != 12) return false;
  {
    ByteReader r(std::span(bytes.data(), 12));
    const bool riff = r.Matches("RIFF");
    header_.riffSize = r.i32();
    const bool wave = r.Matches("WAVE");
    if (!riff || !wave) return false;
  }
  // Sizes that lie are refused rather than trusted: a RIFF size past the end of the file (or a
  // negative one) means a truncated or damaged file.
  if (header_.riffSize < 4 || header_.riffSize + std::int64_t{8} > fileSize) return false;

  struct Chunk {
    char id[5] = {};
    std::uint32_t size = 0;
  };
  auto readChunk = [&](std::int64_t at, Chunk& chunk) {
    if (at + 8 > fileSize) return false;
    std::uint8_t head[8];
    if (ReadAt(at, head, 8) != 8) return false;
    std::memcpy(chunk.id, head, 4);
    ByteReader r(std::span(head + 4, 4));
    chunk.size = r.u32();
    return chunk.size <= static_cast<std::uint64_t>(fileSize - at - 8);
  };
  // A plausible chunk header: a printable identifier and a size that fits in the file.
  auto idAt = [&](std::int64_t at) {
    std::uint8_t head[8];
    if (at + 8 > fileSize || ReadAt(at, head, 8) != 8 || !LooksLikeChunkId(head)) return false;
    ByteReader r(std::span(head + 4, 4));
    return r.u32() <= static_cast<std::uint64_t>(fileSize - at - 8);
  };
  // RIFF pads a chunk of odd size with one byte; files from writers that forgot the pad still read.
  auto next = [&](std::int64_t at, std::uint32_t size) -> std::int64_t {
    const std::int64_t end = at + 8 + size;
    if ((size & 1) == 0) return end;
    if (idAt(end + 1)) return end + 1;
    if (idAt(end)) return end;
    return end + 1;
  };

  std::int64_t pos = 12;
  Chunk chunk;
  for (;;) {
    if (!readChunk(pos, chunk)) return false;
    chunks_.push_back({chunk.id, pos, chunk.size});
    if (std::memcmp(chunk.id, "fmt ", 4) == 0) break;
    pos = next(pos, chunk.size);
  }
  if (chunk.size < 16) return false;
  fmtBodyOffset_ = pos + 8;
  if (ReadAt(fmtBodyOffset_, bytes.data(), 16) != 16) return false;
  {
    ByteReader r(std::span(bytes.data(), 16));
    header_.formatTag = r.i16();
    header_.channels = r.i16();
    header_.samplesPerSec = r.i32();
    header_.avgBytesPerSec = r.i32();
    header_.blockAlign = r.i16();
    header_.bitsPerSample = r.i16();
  }
  header_.fmtSize = 16;
  if (header_.formatTag != WaveHeader::kFormatPcm && header_.formatTag != WaveHeader::kFormatAlsoRead)
    return false;
  // Every later division is by one of these: a header that would divide by zero is refused here.
  if (header_.channels <= 0 || header_.bitsPerSample <= 0 || header_.samplesPerSec <= 0) return false;
  if (header_.blockAlign != header_.channels * ((header_.bitsPerSample + 7) / 8)) return false;
  pos = next(pos, chunk.size);

  for (;;) {
    if (!readChunk(pos, chunk)) return false;
    chunks_.push_back({chunk.id, pos, chunk.size});
    if (std::memcmp(chunk.id, "data", 4) == 0) break;
    pos = next(pos, chunk.size);
  }
  dataOffset_ = pos + 8;
  if (chunk.size > static_cast<std::uint32_t>(kMaxFileSize)) return false;
  header_.dataSize = static_cast<std::int32_t>(chunk.size);
  dataEnd_ = dataOffset_ + header_.dataSize;
  if (header_.riffSize + std::int64_t{8} < dataEnd_) return false;

  // Whatever follows the data chunk stays behind it, byte for byte.
  trailingBytes_ = fileSize - dataEnd_;
  hasTrailingChunks_ = trailingBytes_ != 0;
  beyondRiff_ = fileSize - (header_.riffSize + std::int64_t{8});
  if (hasTrailingChunks_) {
    std::int64_t at = dataEnd_;
    if ((dataEnd_ & 1) && !idAt(at) && idAt(at + 1)) {
      trailingPadded_ = true;
      ++at;
    }
    Chunk tail;
    while (at < header_.riffSize + std::int64_t{8} && readChunk(at, tail)) {
      chunks_.push_back({tail.id, at, tail.size});
      at = next(at, tail.size);
    }
  }
  headerValid_ = true;
  return true;
}

bool WaveFile::RefreshSizes() {
  const std::int64_t fileSize = GetLength64();
  if (fileSize < 0) return false;
  if (raw_) {
    header_.dataSize = static_cast<std::int32_t>(fileSize);
    dataEnd_ = fileSize;
    return true;
  }
  const std::int64_t data = std::max<std::int64_t>(0, fileSize - dataOffset_ - trailingBytes_);
  header_.dataSize = static_cast<std::int32_t>(data);
  header_.riffSize = static_cast<std::int32_t>(std::max<std::int64_t>(4, fileSize - 8 - beyondRiff_));
  dataEnd_ = dataOffset_ + data;
  return true;
}

bool WaveFile::WriteHeaderBytes() {
  if (raw_) return true;
  if (dataOffset_ == 44 && fmtBodyOffset_ == 20) {
    const auto bytes = header_.Encode();
    return WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size())) == 44;
  }
  // A longer header is patched field by field so that every other byte of it survives.
  std::array<std::uint8_t, 16> bytes{};
  ByteWriter riff(bytes);
  riff.literal("RIFF");
  riff.i32(header_.riffSize);
  riff.literal("WAVE");
  if (WriteAt(0, bytes.data(), 12) != 12) return false;
  ByteWriter fmt(bytes);
  fmt.i16(header_.formatTag);
  fmt.i16(header_.channels);
  fmt.i32(header_.samplesPerSec);
  fmt.i32(header_.avgBytesPerSec);
  fmt.i16(header_.blockAlign);
  fmt.i16(header_.bitsPerSample);
  if (WriteAt(fmtBodyOffset_, bytes.data(), 16) != 16) return false;
  ByteWriter size(bytes);
  size.i32(header_.dataSize);
  return WriteAt(dataOffset_ - 4, bytes.data(), 4) == 4;
}

bool WaveFile::OpenTemporary(TemporaryFolder& folder) {
  return OpenFreshName(folder, "wav", [this](const std::string& name) {
    return Open(name, kOpenCreateReadWrite | kOpenExclusive, nullptr);
  });
}

bool WaveFile::Recreate() {
  const std::string path = GetPath();
  const unsigned mode = OpenMode();
  const bool wasRaw = raw_;
  const WaveHeader format = header_;
  Close();
  return Open(path, mode | kOpenCreate, wasRaw ? &format : nullptr);
}

bool WaveFile::GetHeader(WaveHeader& out) {
  if (IsOpen() && modified_) RefreshSizes();
  out = header_;
  return headerValid_;
}

bool WaveFile::SetHeader(const WaveHeader& format) {
  if (format.blockAlign <= 0 || format.channels <= 0 || format.samplesPerSec <= 0) return false;
  header_ = format;
  header_.fmtSize = 16;
  headerValid_ = true;
  if (!IsOpen()) return true;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

bool WaveFile::FlushHeader() {
  if (raw_ || !IsOpen()) return raw_;
  const bool wasOk = ok();
  SetOk(true);
  const bool written = RefreshSizes() && WriteHeaderBytes();
  if (!wasOk) SetOk(false);
  return written;
}

int WaveFile::UnitSize() const {
  if (header_.bitsPerSample == 8 && convert8_) return header_.channels * 2;
  return header_.blockAlign;
}

std::int64_t WaveFile::Read(void* buffer, std::int64_t frames) {
  if (frames <= 0) return ok() && IsOpen() ? 0 : -1;
  const std::int64_t align = header_.blockAlign;
  if (hasTrailingChunks_) {
    const std::int64_t left = std::max<std::int64_t>(0, dataEnd_ - BytePosition());
    frames = std::min(frames, left / align);
    if (frames == 0) return ok() && IsOpen() ? 0 : -1;
  }
  const std::int64_t got = BufferedFile::Read(buffer, frames * align);
  if (got < 0) return -1;
  // A partial frame at the end of the file is left unread.
  if (got % align) BufferedFile::Seek(-(got % align), SeekOrigin::Current);
  const std::int64_t framesRead = got / align;
  if (header_.bitsPerSample == 8 && convert8_) {
    // Widened in place from the last byte backwards, so no second buffer is needed.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    auto* samples = static_cast<std::int16_t*>(buffer);
    for (std::int64_t i = framesRead * header_.channels; i-- > 0;) {
      samples[i] = static_cast<std::int16_t>((bytes[i] - 128) * 256);
    }
  }
  return framesRead;
}

std::int64_t WaveFile::Write(const void* buffer, std::int64_t frames) {
  if (frames <= 0) return ok() && IsOpen() ? 0 : -1;
  if (!ok() || !IsOpen()) return -1;
  const std::int64_t bytes = frames * header_.blockAlign;
  if (hasTrailingChunks_) {
    const std::int64_t end = BytePosition() + bytes;
    if (end > dataEnd_ && !GrowDataChunk(end - dataEnd_)) return 0;
  }
  const void* data = buffer;
  if (header_.bitsPerSample == 8 && convert8_) {
    const auto count = static_cast<std::size_t>(frames * header_.channels);
    if (scratch8_.size() < count) scratch8_.resize(count);
    const auto* samples = static_cast<const std::int16_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
      scratch8_[i] = static_cast<std::uint8_t>(samples[i] / 256 + 128);
    }
    data = scratch8_.data();
  }
  modified_ = true;
  const std::int64_t put = BufferedFile::Write(data, bytes);
  if (put < 0) return -1;
  return put / header_.blockAlign;
}

std::int64_t WaveFile::Seek(std::int64_t frames, SeekOrigin origin) {
  const std::int64_t distance = frames * header_.blockAlign;
  switch (origin) {
    case SeekOrigin::Begin:
      return BufferedFile::Seek(dataOffset_ + distance, SeekOrigin::Begin);
    case SeekOrigin::Current:
      return BufferedFile::Seek(distance, SeekOrigin::Current);
    case SeekOrigin::End:
      if (modified_) RefreshSizes();
      return BufferedFile::Seek(dataOffset_ + header_.dataSize + distance, SeekOrigin::Begin);
  }
  return -1;
}

std::int64_t WaveFile::GetPosition() {
  return (BytePosition() - dataOffset_) / header_.blockAlign;
}

std::int64_t WaveFile::GetLength() {
  if (modified_ || raw_) {
    if (!RefreshSizes()) return -1;
  }
  return header_.dataSize / header_.blockAlign;
}

std::int64_t WaveFile::Duration() {
  GetLength();
  const std::int64_t perSecond = header_.avgBytesPerSec > 0
                                     ? header_.avgBytesPerSec
                                     : std::int64_t{header_.samplesPerSec} * header_.blockAlign;
  return perSecond > 0 ? header_.dataSize / perSecond : 0;
}

bool WaveFile::GrowDataChunk(std::int64_t bytes) {
  if (!BufferedFile::InsertRange(dataEnd_, bytes)) return false;
  dataEnd_ += bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

bool WaveFile::KeepTrailingAligned() {
  if (!hasTrailingChunks_) return true;
  const bool odd = (dataEnd_ & 1) != 0;
  if (odd && !trailingPadded_) {
    if (!BufferedFile::InsertRange(dataEnd_, 1)) return false;
    const std::uint8_t zero = 0;
    if (WriteAt(dataEnd_, &zero, 1) != 1) return false;
    trailingPadded_ = true;
    ++trailingBytes_;
  } else if (!odd && trailingPadded_) {
    if (!BufferedFile::DeleteRange(dataEnd_, 1)) return false;
    trailingPadded_ = false;
    --trailingBytes_;
  }
  return true;
}

bool WaveFile::DeleteFrames(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  const std::int64_t length = GetLength();
  if (length < 0 || at > length) return false;
  count = std::min(count, length - at);
  if (count == 0) return true;
  const std::int64_t bytes = count * header_.blockAlign;
  if (!BufferedFile::DeleteRange(dataOffset_ + at * header_.blockAlign, bytes)) return false;
  dataEnd_ -= bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

bool WaveFile::InsertFrames(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  const std::int64_t length = GetLength();
  if (length < 0 || at > length) return false;
  if (count == 0) return true;
  const std::int64_t bytes = count * header_.blockAlign;
  if (!BufferedFile::InsertRange(dataOffset_ + at * header_.blockAlign, bytes)) return false;
  dataEnd_ += bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

std::int64_t WaveFile::WriteSilence(std::int64_t frames) {
  // Zero 16-bit samples convert to the 8-bit zero (128), so one zero buffer serves every format.
  static constexpr std::int64_t kBytes = 4096;
  alignas(8) static const std::uint8_t kZeros[kBytes] = {};
  if (UnitSize() > kBytes) return 0;
  const std::int64_t perPiece = kBytes / UnitSize();
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t piece = std::min(perPiece, frames - done);
    const std::int64_t put = Write(kZeros, piece);
    if (put <= 0) break;
    done += put;
    if (put < piece) break;
  }
  return done;
}

bool WaveFile::Truncate() {
  const WaveHeader format = header_;
  if (!Recreate()) return false;
  return raw_ || SetHeader(format);
}

bool WaveFile::SetConvert8(bool on) {
  const bool previous = convert8_;
  convert8_ = on;
  return previous;
}

}  // namespace velt
