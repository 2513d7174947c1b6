// Checks and preparation before a run: the source, the free space, and the destination and
// detection file of a whole-file or range run.
//
// A range run changes only its range, so the destination must otherwise equal the source: a missing
// destination becomes a copy of the source, one of another length is processed as it is, overwritten
// with a copy, or completed with the missing part, as the user chooses. The detection file gets the
// same treatment with zero bytes. A whole-file run deletes both; the engine writes them anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velt {

class UserInterface;
class Progress;

inline constexpr std::int64_t kShortestRestorationSource = 2048;

// The source can be restored: it opens, is a supported format, is not a temporary file and has at
// least 2048 samples. Reports the reason otherwise.
bool CheckRestorationSource(const std::string& source, UserInterface& ui);
// A file handed out by the temporary folder (the run frame refuses to restore those).
bool IsTemporarySoundfile(const std::string& path);

// Asks "The free disk space is too small ..." when the destination's file system has less room than
// bytesNeeded; false when the user declines.
bool ConfirmFreeSpace(const std::string& destination, std::int64_t bytesNeeded, UserInterface& ui);

enum class LengthChoice { Process, Overwrite, CopyMissing, Cancel };

struct DestinationPrepared {
  LengthChoice choice = LengthChoice::Process;
  bool asked = false;  // the length question was put to the user
};

// Makes the destination of a range run equal the source outside the range. Returns the choice (Process
// when nothing had to be asked), or nullopt when cancelled or failed.
std::optional<DestinationPrepared> PrepareRangeDestination(const std::string& source,
                                                           const std::string& destination,
                                                           std::int64_t rangeEnd, UserInterface& ui,
                                                           Progress* progress = nullptr);
// The same for the detection file, against the source's length; an answer the user already gave for
// the destination is used again without asking.
bool PrepareRangeDetection(std::int64_t sourceLength, const std::string& detection, std::int64_t rangeEnd,
                           UserInterface& ui, std::optional<LengthChoice> destinationAnswer);
// A whole-file run starts from nothing: both files are deleted (a missing file is no failure).
bool PrepareWholeFileRun(const std::string& destination, const std::string& detection);

}  // namespace velt
