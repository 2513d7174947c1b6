// Moving frames between files for the edit operations, with nothing held in memory beyond one buffer
// of about a quarter of a megabyte, however long the file.
//
// The files are soundfiles opened with convert8 off (a frame is blockAlign bytes, whatever the sample
// width) or detection files (a frame is one byte), so every copy here is byte-exact and width-agnostic.
// A file whose length changes is never shifted in place: it is rebuilt in a new file of its own folder,
// flushed to the disk and renamed over the old one, so that a kill or a full disk part way leaves either
// the old file or the new one, never a mixture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velt {

class BufferedFile;
class Progress;
class UserInterface;

inline constexpr std::int64_t kCopyPieceFrames = 14336;
inline constexpr std::int64_t kCopyBufferBytes = 61440;
// A frame copy moves as many whole pieces at a time as fill this many bytes: few calls, and a buffer
// that stays in the processor's cache between the read and the write.
inline constexpr std::int64_t kCopyIoBytes = 1 << 18;
// Copies of more frames than this show their progress.
inline constexpr std::int64_t kCopyProgressFrames = 1000000;
inline constexpr const char* kCopyDiskFull = "Error while writing to a file - disk full.";

// Copies count frames from sourceStart of source to destinationStart of destination (which grows when
// the copy passes its end). Read-ahead and released handles are off on both files meanwhile. With
// showProgress and more than kCopyProgressFrames frames, progress reports percentFrom + done / count x
// (percentTo - percentFrom) percent (as a fraction) and its Stop ends the copy. 0 on success, 1 on a
// failure (reported) or a Break.
int CopyFrames(BufferedFile& source, BufferedFile& destination, std::int64_t sourceStart, std::int64_t count,
               std::int64_t destinationStart, bool showProgress, double percentFrom, double percentTo,
               Progress* progress, UserInterface* ui);

// Writes count frames of silence (zero bytes; 128 for 8-bit soundfiles) at the destination's position.
int WriteSilentFrames(BufferedFile& destination, std::int64_t count, UserInterface* ui);

// Where a piece of a rebuilt file comes from: the old file itself, another open file of the same kind
// (a paste buffer, an undo copy), or silence.
struct FramePiece {
  enum class From { Self, Other, Silence };
  From from = From::Self;
  std::int64_t start = 0;
  std::int64_t count = 0;
  BufferedFile* other = nullptr;
};

// The identity by which a file is recognised between invocations.
struct FileIdentity {
  std::int64_t size = -1;
  std::int64_t modifiedNs = -1;
  bool operator==(const FileIdentity&) const = default;
  bool Known() const { return size >= 0; }
};
FileIdentity IdentityOf(const std::string& path);

// Rebuilds the soundfile or detection file at path from the pieces (in order) in a new file beside it.
// Every header byte and every chunk of a soundfile is kept; only the data changes. The new file is
// flushed, then `beforeRename` is called with the identity it will have (a false return gives the new
// file up), then it takes the old one's name. True when the file was replaced; false with the reason
// reported and the old file untouched.
class RebuildHook {
 public:
  virtual ~RebuildHook() = default;
  virtual bool BeforeRename(const FileIdentity& identity) = 0;
};
bool RebuildFile(const std::string& path, bool detection, const std::vector<FramePiece>& pieces,
                 Progress* progress, UserInterface& ui, RebuildHook* hook = nullptr);

// Flushes a file's contents to the disk by name. False when it could not be done.
bool SyncFileByName(const std::string& path);

// A byte copy of a whole file through the atomic replacement (a failure part way leaves the destination
// as it was), in 61 440-byte pieces; progress for files over 50 000 bytes. A failed write shows
// "There is not enough disk space to create the temporary file.". 0 or 1.
inline constexpr std::int64_t kCopyFileProgressBytes = 50000;
inline constexpr const char* kNoSpaceForTemporary =
    "There is not enough disk space to create the temporary file.";
int CopyFileBytesSafely(const std::string& source, const std::string& destination, UserInterface& ui,
                        Progress* progress);

}  // namespace velt
