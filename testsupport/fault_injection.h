// Faults a test injects into the file layer. FileSizeLimit lowers the soft file-size limit of this
// process while it lives: a write that crosses the limit comes up short, and the next one fails with
// EFBIG, as on a full disk. SIGXFSZ is ignored meanwhile (it would end the process) and both are put
// back on destruction. The limit holds for every file the process writes, so keep the scope tight and
// free of other threads' writing; it allocates nothing.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace velt::testing {

// Programs built with the sanitizers run several times slower. A test that starts a program at
// hundreds of fault points takes a sparser sample of the middle ones there; the normal build runs
// them all, and the points near either end (headers, records, the soundtree) are kept in both.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::int64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace velt::testing
