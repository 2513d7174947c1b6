#include "core/temporary_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace velt {

namespace {

std::string DefaultPath() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
}

// More taken names in a row than this is no accident: someone is planting them, or the folder is
// unusable.
constexpr int kNameAttempts = 32;

// The cleanup table. A slot is free (0), being filled (1) or holds the path of a file (2) or of a
// folder (3); the handler only reads slots in states 2 and 3, so a slot interrupted half-written is
// skipped, never read torn.
constexpr int kSlots = 64;
constexpr std::size_t kPathSize = 4096;
struct Slot {
  std::atomic<int> state{0};
  char path[kPathSize];
};
std::array<Slot, kSlots> gSlots;
std::atomic<bool> gInstalled{false};
constexpr int kCleanedSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnEndingSignal(int signal) {
  RemoveRegisteredTemporaries();
  // End as the signal would have ended the program, so that the parent sees the usual status.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

constexpr int kFileSlot = 2;
constexpr int kFolderSlot = 3;

bool Holds(const Slot& slot) {
  const int state = slot.state.load();
  return state == kFileSlot || state == kFolderSlot;
}

void Free(Slot& slot) {
  int expected = slot.state.load();
  if ((expected == kFileSlot || expected == kFolderSlot) && slot.state.compare_exchange_strong(expected, 1)) {
    slot.state.store(0);
  }
}

int TakeSlot(const std::string& path, int kind) {
  for (Slot& slot : gSlots) {
    int expected = 0;
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kind);
    return static_cast<int>(&slot - gSlots.data());
  }
  return -1;
}

}  // namespace

TemporaryFolder::TemporaryFolder() : path_(DefaultPath()) {}

TemporaryFolder::TemporaryFolder(std::string path) : path_(std::move(path)) {}

TemporaryFolder& TemporaryFolder::Standard() {
  static TemporaryFolder folder;
  return folder;
}

std::string TemporaryFolder::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void TemporaryFolder::SetPath(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void TemporaryFolder::SetNameSourceForTesting(std::function<std::string()> source) {
  std::lock_guard lock(mutex_);
  nameSource_ = std::move(source);
}

std::string TemporaryFolderProblem(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || path.empty() ? "does not exist"
                                           : fmt::format("cannot be reached ({})", std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (::access(path.c_str(), W_OK | X_OK) != 0)
    return fmt::format("cannot be written to ({})", std::strerror(errno));
  return {};
}

std::string TemporaryFolder::NextName(const std::string& extension) {
  std::string folder;
  std::string unique;
  {
    std::lock_guard lock(mutex_);
    folder = path_;
    unique = nameSource_ ? nameSource_() : RandomSuffix();
  }
  counter_.fetch_add(1);
  const std::string separator = (!folder.empty() && folder.back() == '/') ? "" : "/";
  return fmt::format("{}{}velt{}_{}.{}", folder, separator, ::getpid(), unique, extension);
}

std::string TemporaryFolder::CreateFile(const std::string& extension) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NextName(extension);
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      RegisterTemporary(name);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

std::string TemporaryFolder::CreateFolder() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NextName("d");
    if (::mkdir(name.c_str(), 0700) == 0) {
      RegisterTemporary(name, TemporaryKind::Folder);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

std::string RandomSuffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // No entropy yet (early boot): unique within the process still, and the exclusive create keeps
    // a guessed name harmless.
    static std::atomic<std::uint64_t> counter{0};
    value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  }
  return fmt::format("{:016x}", value);
}

int RegisterTemporary(const std::string& path, TemporaryKind kind) {
  if (path.empty() || path.size() >= kPathSize) return -1;
  if (!gInstalled.load()) InstallTemporaryCleanup();
  const int state = kind == TemporaryKind::Folder ? kFolderSlot : kFileSlot;
  int slot = TakeSlot(path, state);
  if (slot < 0) {
    // A full table: slots whose files are gone (renamed into place or removed by hand) are free.
    for (Slot& s : gSlots) {
      if (Holds(s) && ::access(s.path, F_OK) != 0 && errno == ENOENT) Free(s);
    }
    slot = TakeSlot(path, state);
  }
  return slot;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kSlots) Free(gSlots[static_cast<std::size_t>(slot)]);
}

void ForgetTemporary(const std::string& path) {
  for (Slot& slot : gSlots) {
    if (Holds(slot) && path == slot.path) Free(slot);
  }
}

void InstallTemporaryCleanup() {
  if (gInstalled.exchange(true)) return;
  for (const int signal : kCleanedSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanedSignals)
      sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

void RemoveRegisteredTemporaries() {
  // Files first: a folder goes only once it is empty.
  for (Slot& slot : gSlots) {
    if (slot.state.load() == kFileSlot) ::unlink(slot.path);
  }
  for (Slot& slot : gSlots) {
    if (slot.state.load() == kFolderSlot) ::rmdir(slot.path);
  }
}

}  // namespace velt
