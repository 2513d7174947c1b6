#include "core/store_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/user_interface.h"

namespace velt {

namespace {

struct Holder {
  int fd = -1;
  int count = 0;
};

std::mutex gMutex;
std::map<std::string, Holder> gHeld;  // by lock file path
std::atomic<long long> gWaitMilliseconds{5000};

constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    Release();
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

std::string StoreLock::LockPath(const std::string& storePath) {
  return storePath + ".lock";
}

std::chrono::milliseconds StoreLock::WaitLimit() {
  return std::chrono::milliseconds(gWaitMilliseconds.load());
}

void StoreLock::SetWaitLimit(std::chrono::milliseconds limit) {
  gWaitMilliseconds.store(limit.count());
}

bool StoreLock::Take(const std::string& storePath, UserInterface& ui) {
  if (Held()) return true;
  const std::string key = LockPath(storePath);
  std::unique_lock guard(gMutex);
  if (auto it = gHeld.find(key); it != gHeld.end()) {
    ++it->second.count;
    key_ = key;
    return true;
  }
  int fd;
  do {
    fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A folder where no lock file can be made is one where the store cannot be replaced either (that
    // needs a new file beside it too): nobody can change it, and a look at it needs no lock.
    if (errno == EROFS || errno == EACCES || errno == EPERM) return true;
    ui.Error(fmt::format("Cannot lock {} for the change ({}: {}); nothing was changed.", storePath, key,
                         std::strerror(errno)));
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + WaitLimit();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      if (error == EWOULDBLOCK) {
        ui.Error(
            fmt::format("{} is busy: another process is changing it. Nothing was changed; try again "
                        "when it has finished.",
                        storePath));
      } else {
        ui.Error(fmt::format("Cannot lock {} for the change ({}: {}); nothing was changed.", storePath, key,
                             std::strerror(error)));
      }
      return false;
    }
    // Other threads of this process may take other stores meanwhile.
    guard.unlock();
    std::this_thread::sleep_for(kPoll);
    guard.lock();
    if (auto it = gHeld.find(key); it != gHeld.end()) {
      ::close(fd);
      ++it->second.count;
      key_ = key;
      return true;
    }
  }
  gHeld[key] = Holder{fd, 1};
  key_ = key;
  return true;
}

void StoreLock::Release() {
  if (key_.empty()) return;
  std::lock_guard guard(gMutex);
  if (auto it = gHeld.find(key_); it != gHeld.end() && --it->second.count == 0) {
    // Closing the last descriptor of the open file drops the flock.
    ::close(it->second.fd);
    gHeld.erase(it);
  }
  key_.clear();
}

}  // namespace velt
