/*
 * Moves float samples in and out of soundfiles through WaveFile, turning any failure into a gtest
 * failure as well as a false or empty result.
 */
#include "testsupport/soundfiles.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/wave_file.h"

namespace velt::testing {

bool WriteWaveSamples(const std::string& path, const WaveHeader& header, const std::vector<float>& samples) {
  WaveFile file;
  // Integer division drops any partial frame: 7 samples in stereo write 3 frames.
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / header.channels;
  const bool written = file.Open(path, kOpenCreateReadWrite) && file.SetHeader(header) &&
                       file.WriteSamples(samples.data(), frames) == frames && file.FlushHeader();
  // Close runs even when writing failed, so the file is released before the result is reported.
  const bool closed = file.Close();
  EXPECT_TRUE(written && closed) << "cannot write " << path;
  return written && closed;
}

std::vector<float> ReadWaveSamples(const std::string& path, WaveHeader* header, const WaveHeader* raw) {
  WaveFile file;
  if (!file.Open(path, kOpenRead, raw)) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  if (header != nullptr) *header = file.Header();
  const std::int64_t frames = file.GetLength();
  // Sized from the frame count times the channels, so the vector holds exactly the interleaved
  // samples ReadSamples is asked for.
  std::vector<float> samples(static_cast<std::size_t>(frames * file.Header().channels));
  if (file.ReadSamples(samples.data(), frames) != frames) {
    ADD_FAILURE() << "cannot read the samples of " << path;
    return {};
  }
  return samples;
}

}  // namespace velt::testing
