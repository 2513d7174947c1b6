#include "core/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"

namespace velt {

namespace {

std::atomic<AtomicFault> gFault{nullptr};

// The errno a test injects before a step, 0 when the step is to run.
int Injected(AtomicStep step) {
  const AtomicFault fault = gFault.load();
  return fault ? fault(step) : 0;
}

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NoSpace(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

int SyncFolder(const std::string& path) {
  if (const int injected = Injected(AtomicStep::SyncFolder)) return injected;
  const int fd = ::open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename is done all the same.
  return error == EINVAL ? 0 : error;
}

}  // namespace

void SetAtomicFaultForTesting(AtomicFault fault) {
  gFault.store(fault);
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  Abandon();
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!newPath_.empty()) ::unlink(newPath_.c_str());
  ForgetTemporary(slot_);
  slot_ = -1;
  newPath_.clear();
}

bool AtomicFile::Fail(int error, UserInterface& ui) {
  Abandon();
  if (NoSpace(error)) {
    ui.Error(fmt::format("{} {} was not changed.", text::kDiskFull, path_));
  } else {
    ui.Error(fmt::format("Cannot write {} ({}); it was not changed.", path_, std::strerror(error)));
  }
  return false;
}

bool AtomicFile::Begin(UserInterface& ui) {
  Abandon();
  // The store's own permissions carry over; a new store gets the usual ones.
  mode_t mode = 0666;
  struct stat old;
  if (::stat(path_.c_str(), &old) == 0) mode = old.st_mode & 07777;
  const std::string prefix = FolderPart(path_) + "/." + NamePart(path_) + ".";
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    std::string name = prefix + RandomSuffix() + ".new";
    if ((error = Injected(AtomicStep::Create)) != 0) break;
    do {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) {
      newPath_ = std::move(name);
      slot_ = RegisterTemporary(newPath_);
      // The umask applied at creation; an existing store's mode is kept exactly.
      if (mode != 0666) ::fchmod(fd_, mode);
      return true;
    }
    error = errno;
  }
  return Fail(error, ui);
}

bool AtomicFile::Write(std::span<const std::uint8_t> bytes, UserInterface& ui) {
  if (fd_ < 0) return Fail(EBADF, ui);
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (const int injected = Injected(AtomicStep::Write)) return Fail(injected, ui);
    const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, ui);
    }
    // A write that makes no progress is a full disk that did not say so.
    if (put == 0) return Fail(ENOSPC, ui);
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool AtomicFile::Commit(UserInterface& ui) {
  if (fd_ < 0) return Fail(EBADF, ui);
  if (const int injected = Injected(AtomicStep::Sync)) return Fail(injected, ui);
  // Delayed allocation may only find the disk full here, at the flush or the close.
  if (::fsync(fd_) != 0) return Fail(errno, ui);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return Fail(errno, ui);
  if (const int injected = Injected(AtomicStep::Rename)) return Fail(injected, ui);
  if (::rename(newPath_.c_str(), path_.c_str()) != 0) return Fail(errno, ui);
  ForgetTemporary(slot_);
  slot_ = -1;
  newPath_.clear();
  // The new content is in place; a folder that cannot be flushed only means it might not survive a
  // power loss, which the user should hear about.
  if (const int error = SyncFolder(path_)) {
    ui.Warning(fmt::format("{} was written, but its folder could not be flushed to the disk ({}).", path_,
                           std::strerror(error)));
  }
  return true;
}

bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, UserInterface& ui) {
  AtomicFile file(path);
  return file.Begin(ui) && file.Write(bytes, ui) && file.Commit(ui);
}

std::string SetDamagedAside(const std::string& path, UserInterface& ui) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
  const std::string base = fmt::format("{}.damaged-{}", path, stamp);
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = n == 1 ? base : fmt::format("{}-{}", base, n);
    // A link, then the unlink of the old name: never over a file that is there already.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        ui.Error(fmt::format("The damaged file {} could not be moved aside ({}); it is left as it is.", path,
                             std::strerror(error)));
        return {};
      }
      SyncFolder(path);
      return aside;
    }
    if (errno != EEXIST) {
      ui.Error(fmt::format("The damaged file {} could not be moved aside ({}); it is left as it is.", path,
                           std::strerror(errno)));
      return {};
    }
  }
  ui.Error(fmt::format("The damaged file {} could not be moved aside; it is left as it is.", path));
  return {};
}

}  // namespace velt
