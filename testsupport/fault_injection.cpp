#include "testsupport/fault_injection.h"

#include <csignal>

namespace velt::testing {

FileSizeLimit::FileSizeLimit(std::int64_t bytes) {
  previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit lowered = old_;
  // Only the soft limit, so that the old one can be raised back without privilege.
  lowered.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace velt::testing
