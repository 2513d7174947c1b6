// Sizes of the play and record buffers, in bytes and frames.
//
// A buffer holds 1/buffersPerSecond of a second: short enough that a key takes effect almost at once,
// long enough that drawing the cursor does not starve the device. Above 65535 bytes a buffer is
// 64000 bytes, a whole number of frames of every format. Record buffers are whole multiples of 256
// bytes. A buffer is never smaller than one frame (256 bytes when recording), so that the lowest rates
// and odd settings still make progress.
#pragma once

#include <cstdint>

#include "audio/sound_device.h"

namespace velt {

// For a window's own file buffersPerSecond comes from the settings; a file played without a window
// (a preview, a result) uses five per second.
std::int64_t PlayBufferBytes(const AudioFormat& format, int buffersPerSecond);
std::int64_t RecordBufferBytes(const AudioFormat& format, int buffersPerSecond);

inline constexpr int kPlayBuffers = 5;
inline constexpr int kRecordBuffers = 16;
inline constexpr int kBuffersPerSecondWithoutWindow = 5;

}  // namespace velt
