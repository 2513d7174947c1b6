// The hiss a recording carries, measured from the recording itself, so that DeHiss can be run without
// a level guessed by the user: a level set too high takes the music with it, one set too low leaves
// the hiss.
//
// Hiss is white, and where the music pauses or plays softly the top of the spectrum holds little but
// the hiss. So each analysed frame (Hann window, 512 points up to 30 kHz, 1024 up to 48 kHz, 2048
// above) gives the median power of its bins between a quarter and 0.45 of the sampling frequency
// (above 48 kHz: of 44.1 kHz, where a transfer's hiss lies), turned into a
// variance per sample (a median of exponentially distributed powers is ln 2 of their mean); the level
// is the 5th percentile of those figures over the frames, which is where the quietest stretches lie.
// Frames of digital silence say nothing about the hiss and are left out; a file with nothing else has
// no hiss. At most kMaxFrames frames, evenly spread over the file, are analysed, so the time taken
// does not grow with the file's length, and the percentile is taken from a fixed histogram, so memory
// stays flat.
#pragma once

#include <cstdint>
#include <optional>

namespace velt {

class WaveFile;
class UserInterface;

struct HissLevel {
  double variance = 0;      // of the hiss, per sample, in 16-bit sample units (8-bit files scaled up)
  std::int64_t frames = 0;  // frames that took part (0: nothing but digital silence)
};

inline constexpr std::int64_t kHissMaxFrames = 20000;

// Measures the open source from its first frame to its end, channels together. nullopt when it could
// not be read (the file layer has said why).
std::optional<HissLevel> MeasureHiss(WaveFile& source);

// DeHiss's gain for a hiss of this level: the gain whose assumed white noise has the measured
// variance, less a margin (guessing high removes sound, guessing low leaves a little hiss), within
// the gain's limits 0 .. 10.
float DeHissGainFor(const HissLevel& level, int bitsPerSample);

}  // namespace velt
