// The block loop shared by the filters and the equalizer: a forward pass over a stretch of the source
// and, for linear phase, a backward pass over the forward result kept in a temporary soundfile, read
// block by block from its end, so the destination receives the forward-backward (zero-phase)
// filtering with the squared magnitude response.
//
// A run reads source frames [readFrom, readTo) (warm-up included) and writes the frames of
// [keepFrom, keepTo) of them to the destination from destinationAt on. Units are frames; samples are
// 16-bit (8-bit files are widened by the soundfile layer), or float in 16-bit units for a wide file,
// whose linear-phase pass keeps its intermediate in a float temporary so that nothing is lost between
// the passes. The work buffer and the temporary file are
// taken once per run; memory stays flat however long the stretch. Not thread-safe.
#pragma once

#include <cstdint>

#include "core/run_status.h"
#include "toolbox/section_cascade.h"

namespace velt {

class WaveFile;
class Progress;
class UserInterface;
class TemporaryFolder;

// What the block loop runs: the cascades of every channel of a filter, or the equalizer's banks.
class BlockFilter {
 public:
  virtual ~BlockFilter() = default;
  // Clears every history before a pass.
  virtual void Reset() = 0;
  // Filters count interleaved frames in place, visiting them in the given time order. Returns true
  // when an output sample was limited (or, for the equalizer, reached the format's extremes).
  virtual bool Filter(std::int16_t* frames, std::int64_t count, Direction direction) = 0;
  // The same for a wide file's float samples (16-bit units).
  virtual bool Filter(float* frames, std::int64_t count, Direction direction) = 0;
};

struct TwoPassJob {
  std::int64_t blockFrames = 8192;
  std::int64_t readFrom = 0;
  std::int64_t readTo = 0;
  std::int64_t keepFrom = 0;
  std::int64_t keepTo = 0;
  std::int64_t destinationAt = 0;  // destination frame that receives source frame keepFrom
  bool linearPhase = false;
  // With linear phase, the forward pass writes the destination too (not in marked-block runs, whose
  // warm-up must not reach it).
  bool forwardToDestination = true;
  // A Break in the forward pass of a linear-phase run still runs the backward pass over the part
  // done, so that part of the destination is zero-phase (whole-file runs).
  bool backwardAfterBreak = false;
};

struct TwoPassOutcome {
  RunStatus status = RunStatus::Done;
  bool clipped = false;
  std::int64_t framesRead = 0;  // source frames the forward pass got through
};

// Reports "Disk full." when a block cannot be written and "Out of memory." when the buffer cannot be
// had; read failures are reported by the soundfile layer. The destination is left open, positioned
// anywhere; the caller completes its header.
TwoPassOutcome RunTwoPass(const TwoPassJob& job, BlockFilter& filter, WaveFile& source, WaveFile& destination,
                          Progress& progress, UserInterface& ui, TemporaryFolder& temporary);

}  // namespace velt
