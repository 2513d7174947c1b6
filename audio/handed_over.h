// Which file frames a playback device was given, buffer by buffer, so that a count of frames heard
// (frames handed over minus the device's delay) maps back to a file position across loops, mix
// switches and jumps. A device never holds more than its own buffer; the table keeps the last 32
// buffers handed over, more than any device layout the loops ask for. No allocation; one thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace velt {

class HandedOver {
 public:
  void Add(std::int64_t filePosition, std::int64_t frames) {
    entries_[next_ % entries_.size()] = {total_, filePosition, frames};
    ++next_;
    total_ += frames;
  }
  std::int64_t Total() const { return total_; }
  // The file frame heard when `heard` frames of all those handed over have been heard.
  std::int64_t FileFrame(std::int64_t heard) const {
    if (next_ == 0) return 0;
    const std::size_t kept = std::min<std::size_t>(next_, entries_.size());
    for (std::size_t i = 0; i < kept; ++i) {
      const Entry& e = entries_[(next_ - 1 - i) % entries_.size()];
      if (heard >= e.start)
        return e.filePosition + std::min(heard - e.start, std::max<std::int64_t>(e.frames - 1, 0));
    }
    return entries_[(next_ - kept) % entries_.size()].filePosition;
  }

 private:
  struct Entry {
    std::int64_t start = 0;
    std::int64_t filePosition = 0;
    std::int64_t frames = 0;
  };
  std::array<Entry, 32> entries_{};
  std::size_t next_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace velt
