/*
 * Implements the in-memory device. Write appends to played_ and grows queued_, Advance drains
 * queued_ into clock_, and Read copies input_ from the captured_ frame onward.
 */
#include "audio/fake_device.h"

#include <algorithm>
#include <cstring>

namespace velt {

bool FakeDevice::Open(const AudioFormat& format, const DeviceBuffering& buffering) {
  if (!failOpen_.empty()) {
    error_ = failOpen_;
    failOpen_.clear();
    return false;
  }
  format_ = format;
  buffering_ = buffering;
  open_ = true;
  paused_ = false;
  queued_ = 0;
  return true;
}

std::int64_t FakeDevice::Write(const void* frames, std::int64_t count) {
  if (!open_ || direction_ != StreamDirection::Playback) return 0;
  const std::int64_t capacity = buffering_.periodFrames * buffering_.periods;
  // A real device makes the writer wait until the frames fit; a paused one would wait forever.
  if (queued_ + count > capacity && !paused_) Advance(queued_ + count - capacity);
  const auto* bytes = static_cast<const std::uint8_t*>(frames);
  played_.insert(played_.end(), bytes, bytes + count * format_.BlockAlign());
  queued_ += count;
  if (hook_) hook_(*this);
  return count;
}

std::int64_t FakeDevice::Read(void* frames, std::int64_t count) {
  if (!open_ || direction_ != StreamDirection::Capture) return 0;
  const std::int64_t align = format_.BlockAlign();
  auto* out = static_cast<std::uint8_t*>(frames);
  const std::int64_t start = captured_ * align;
  const std::int64_t have =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(input_.size()) - start, 0, count * align);
  if (have > 0) std::memcpy(out, input_.data() + start, static_cast<std::size_t>(have));
  // Silence is 0x80 for unsigned 8-bit and zero bytes otherwise.
  std::memset(out + have, format_.bitsPerSample == 8 ? 0x80 : 0,
              static_cast<std::size_t>(count * align - have));
  // The overrun counts once, on the read whose frames [clock, clock + count) contain overrunAt_.
  if (overrunAt_ >= 0 && clock_ <= overrunAt_ && overrunAt_ < clock_ + count) ++overruns_;
  captured_ += count;
  clock_ += count;
  if (hook_) hook_(*this);
  return count;
}

int FakeDevice::TakeOverruns() {
  const int n = overruns_;
  overruns_ = 0;
  return n;
}

void FakeDevice::Advance(std::int64_t frames) {
  if (direction_ == StreamDirection::Capture) {
    clock_ += frames;
    return;
  }
  if (paused_) return;
  // Playback hears no more than is queued, so the clock never runs ahead of what was written.
  const std::int64_t heard = std::min(frames, queued_);
  queued_ -= heard;
  clock_ += heard;
}

bool FakeDevice::Pause() {
  paused_ = true;
  return open_;
}

bool FakeDevice::Resume() {
  paused_ = false;
  return open_;
}

bool FakeDevice::Drop() {
  queued_ = 0;
  // Counts drops so tests can see that a stop discarded the queue.
  ++drops_;
  return open_;
}

bool FakeDevice::Drain() {
  paused_ = false;
  Advance(queued_);
  return open_;
}

bool FakeDevice::Close() {
  open_ = false;
  queued_ = 0;
  return true;
}

}  // namespace velt
