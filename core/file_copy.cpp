/*
 * Copies whole files byte for byte, and frame ranges between two WaveFiles, in pieces of 65 536
 * bytes so that memory use stays the same however long the file is. CopyFileBytes deletes any
 * destination it could not finish. CopyFrames returns how many frames it wrote, and the caller
 * compares that with the range it asked for.
 */
#include "core/file_copy.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/buffered_file.h"
#include "core/progress.h"
#include "core/wave_file.h"

namespace velt {

namespace {
constexpr std::int64_t kPiece = 65536;
}

bool CopyFileBytes(const std::string& source, const std::string& destination, UserInterface* ui,
                   Progress* progress) {
  BufferedFile in(ui);
  if (!in.Open(source, kOpenRead)) return false;
  BufferedFile out(ui);
  if (!out.Open(destination, kOpenCreateReadWrite)) return false;
  in.SetReadAhead(false);
  const std::int64_t length = in.GetLength64();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPiece));
  std::int64_t done = 0;
  // A length below zero (the size could not be read) fails without copying; an empty source gives
  // an empty destination.
  bool ok = length >= 0;
  while (ok && done < length) {
    const std::int64_t piece = std::min(kPiece, length - done);
    ok = in.Read(buffer.data(), piece) == piece && out.Write(buffer.data(), piece) == piece;
    done += piece;
    if (ok && progress &&
        progress->Report(static_cast<double>(done) / static_cast<double>(length)) == Flow::Stop) {
      ok = false;
    }
  }
  // Close runs even after a failure so that the handle is released, and a failed close also fails
  // the copy.
  ok = out.Close() && ok;
  if (!ok) ::unlink(destination.c_str());
  return ok;
}

std::int64_t CopyFrames(WaveFile& source, WaveFile& destination, std::int64_t from, std::int64_t to,
                        Progress* progress) {
  if (to <= from) return 0;
  // Frames per piece are 65 536 bytes divided by the frame size, at least one; with 4-byte frames
  // that is 16 384 frames.
  const std::int64_t perPiece = std::max<std::int64_t>(1, kPiece / source.UnitSize());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(perPiece * source.UnitSize()));
  if (source.Seek(from, SeekOrigin::Begin) < 0) return 0;
  std::int64_t done = 0;
  while (from + done < to) {
    const std::int64_t piece = std::min(perPiece, to - from - done);
    const std::int64_t got = source.Read(buffer.data(), piece);
    if (got <= 0) break;
    const std::int64_t put = destination.Write(buffer.data(), got);
    // A partial write still counts its frames, so the return value matches what the destination
    // holds, and the next check ends the loop.
    if (put > 0) done += put;
    if (put != got) break;
    if (progress &&
        progress->Report(static_cast<double>(done) / static_cast<double>(to - from)) == Flow::Stop) {
      break;
    }
  }
  return done;
}

}  // namespace velt
