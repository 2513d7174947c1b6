/*
 * Checks a restoration source and prepares the destination and detection file before a run. The
 * range functions compare each file's length with the source's and put one length question through
 * the UserInterface when they differ. The destination's answer can then be passed to
 * PrepareRangeDetection, so the detection file follows it without a second question. WaveFile and
 * DetectionFile report their own errors to the same UserInterface, while deletions and renames use
 * POSIX calls directly.
 */
#include "run/run_preparation.h"

#include <fmt/format.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/detection_file.h"
#include "core/file_copy.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "run/run_texts.h"

namespace velt {

namespace {

constexpr const char* kDestinationFormat =
    "The destination file already exists, but its format is different than the format of the source file. "
    "Would you like to overwrite it with a copy of the source file?";

bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// The folder part of a path: "." for a bare name, "/" for a file in the root, otherwise everything
// before the last slash.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts the length question and offers Process only when offerProcess is set; the safe choice is
// always the last button, Cancel. The answer is shifted so both layouts map onto Process,
// Overwrite, CopyMissing, Cancel: without Process, button 0 (Overwrite) becomes 1.
int AskLength(UserInterface& ui, const char* key, const char* withProcess, const char* withoutProcess,
              bool offerProcess) {
  Question q;
  q.key = key;
  q.text = offerProcess ? withProcess : withoutProcess;
  if (offerProcess) q.buttons.push_back(text::kButtonProcess);
  q.buttons.push_back(text::kButtonOverwrite);
  q.buttons.push_back(text::kButtonCopyMissing);
  q.buttons.push_back(text::kButtonCancel);
  q.safeChoice = static_cast<int>(q.buttons.size()) - 1;
  const int answer = ui.Ask(q);
  return offerProcess ? answer : answer + 1;  // as an index of Process, Overwrite, CopyMissing, Cancel
}

LengthChoice ToChoice(int index) {
  switch (index) {
    case 0:
      return LengthChoice::Process;
    case 1:
      return LengthChoice::Overwrite;
    case 2:
      return LengthChoice::CopyMissing;
    default:
      return LengthChoice::Cancel;
  }
}

}  // namespace

bool IsTemporarySoundfile(const std::string& path) {
  std::string folder = TemporaryFolder::Standard().Path();
  // Trailing slashes are dropped so the folder compares equal to what Folder returns, but a lone
  // "/" stays.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A match needs the temporary folder itself, not a subfolder of it, and a name starting with
  // "velt".
  return Folder(path) == folder && name.rfind("velt", 0) == 0;
}

bool CheckRestorationSource(const std::string& source, UserInterface& ui) {
  if (IsTemporarySoundfile(source)) {
    ui.Error(text::kTemporarySource);
    return false;
  }
  WaveFile file(&ui);
  if (!file.Open(source, kOpenRead)) return false;
  if (!file.Header().IsSupported()) {
    ui.Error(UnsupportedFormatMessage(source, file.Header()));
    return false;
  }
  if (file.GetLength() < kShortestRestorationSource) {
    ui.Error(text::kTooShort);
    return false;
  }
  return true;
}

bool ConfirmFreeSpace(const std::string& destination, std::int64_t bytesNeeded, UserInterface& ui) {
  struct statvfs fs;
  if (::statvfs(Folder(destination).c_str(), &fs) != 0) return true;  // unknown: let the writes tell
  // Blocks available to unprivileged users times the fragment size.
  const auto available = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  if (available >= bytesNeeded) return true;
  return AskYes(ui, "run.free-space", text::kFreeSpace);
}

std::optional<DestinationPrepared> PrepareRangeDestination(const std::string& source,
                                                           const std::string& destination,
                                                           std::int64_t rangeEnd, UserInterface& ui,
                                                           Progress* progress) {
  // A missing destination simply becomes a copy of the source, and nothing is asked.
  if (!Exists(destination)) {
    if (!CopyFileBytes(source, destination, &ui, progress)) return std::nullopt;
    return DestinationPrepared{};
  }
  WaveFile in(&ui);
  if (!in.Open(source, kOpenRead)) return std::nullopt;
  WaveFile out(&ui);
  if (!out.Open(destination, kOpenReadWrite)) return std::nullopt;
  const std::int64_t sourceLength = in.GetLength();
  const std::int64_t destinationLength = out.GetLength();

  if (!in.Header().SameFormat(out.Header())) {
    // Samples of another format cannot be completed; only a fresh copy makes the run meaningful.
    out.Close();
    if (!AskYes(ui, "run.destination-format", kDestinationFormat)) return std::nullopt;
    if (!CopyFileBytes(source, destination, &ui, progress)) return std::nullopt;
    return DestinationPrepared{LengthChoice::Overwrite, false};
  }
  if (sourceLength == destinationLength) return DestinationPrepared{};

  // Process is offered only when the range ends within both files, so the existing destination can
  // be processed as it is.
  const bool inside = rangeEnd <= sourceLength && rangeEnd <= destinationLength;
  const LengthChoice choice = ToChoice(AskLength(
      ui, "run.destination-length", text::kDestinationLengthProcess, text::kDestinationLength, inside));
  const DestinationPrepared prepared{choice, true};
  switch (choice) {
    case LengthChoice::Cancel:
      return std::nullopt;
    case LengthChoice::Process:
      return prepared;
    case LengthChoice::Overwrite:
      out.Close();
      if (!CopyFileBytes(source, destination, &ui, progress)) return std::nullopt;
      return prepared;
    case LengthChoice::CopyMissing:
      // A shorter destination gets the source frames from its end onward, e.g. source 1000 and
      // destination 800 copies frames 800 to 999; a longer one loses its frames past the source's
      // length.
      if (destinationLength < sourceLength) {
        out.Seek(destinationLength, SeekOrigin::Begin);
        if (CopyFrames(in, out, destinationLength, sourceLength, progress) !=
            sourceLength - destinationLength) {
          // The header is still flushed for what was written before giving up.
          out.FlushHeader();
          return std::nullopt;
        }
      } else if (!out.DeleteFrames(sourceLength, destinationLength - sourceLength)) {
        return std::nullopt;
      }
      if (!out.FlushHeader() || !out.Close()) return std::nullopt;
      return prepared;
  }
  return std::nullopt;
}

bool PrepareRangeDetection(std::int64_t sourceLength, const std::string& detection, std::int64_t rangeEnd,
                           UserInterface& ui, std::optional<LengthChoice> destinationAnswer) {
  // A missing detection file is created as zeros over the source's length.
  if (!Exists(detection)) return MakeZeroDetectionFile(detection, sourceLength, -1, &ui);
  std::int64_t detectionLength = 0;
  {
    DetectionFile file(&ui);
    if (!file.Open(detection, kOpenRead)) return false;
    detectionLength = file.GetLength();
  }
  if (detectionLength == sourceLength) return true;

  LengthChoice choice;
  // An absent or Cancel answer from the destination is not reused; the user is asked here.
  if (destinationAnswer && *destinationAnswer != LengthChoice::Cancel) {
    choice = *destinationAnswer;
  } else {
    const bool inside = rangeEnd <= sourceLength && rangeEnd <= detectionLength;
    choice = ToChoice(
        AskLength(ui, "run.detection-length", text::kDetectionLengthProcess, text::kDetectionLength, inside));
  }
  switch (choice) {
    case LengthChoice::Cancel:
      return false;
    case LengthChoice::Process:
      return true;
    case LengthChoice::Overwrite:
      ::unlink(detection.c_str());
      return MakeZeroDetectionFile(detection, sourceLength, -1, &ui);
    case LengthChoice::CopyMissing:
      break;
  }
  if (detectionLength < sourceLength) {
    // Zero bytes fill the gap after the existing ones, e.g. source 1000 and detection 600 appends
    // 400 bytes at offset 600.
    return MakeZeroDetectionFile(detection, sourceLength - detectionLength, detectionLength, &ui);
  }
  // Longer: the first source-length bytes go into a new file that then takes the old one's place.
  const std::string shorter = detection + ".part";
  {
    DetectionFile in(&ui);
    DetectionFile out(&ui);
    if (!in.Open(detection, kOpenRead) || !out.Open(shorter, kOpenCreateReadWrite)) return false;
    // Copied in pieces of 65536 bytes: a source length of 150000 takes 65536, 65536 and 18928.
    std::vector<std::uint8_t> buffer(65536);
    for (std::int64_t done = 0; done < sourceLength;) {
      const std::int64_t piece = std::min<std::int64_t>(65536, sourceLength - done);
      if (in.Read(buffer.data(), piece) != piece || out.Write(buffer.data(), piece) != piece) {
        out.Close();
        ::unlink(shorter.c_str());
        return false;
      }
      done += piece;
    }
    if (!out.Close()) return false;
  }
  // The rename comes after the block has closed both files.
  return std::rename(shorter.c_str(), detection.c_str()) == 0;
}

bool PrepareWholeFileRun(const std::string& destination, const std::string& detection) {
  bool ok = true;
  for (const std::string& path : {destination, detection}) {
    // An empty path is skipped and a file already missing counts as success; both deletions are
    // tried even when the first fails.
    if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

}  // namespace velt
