// The injected full disk: writes come up short at the limit, and everything is as before afterwards.
#include "testsupport/fault_injection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "testsupport/files.h"

namespace velt::testing {
namespace {

TEST(FileSizeLimit, WritesStopShortAtTheLimitAndGoOnAfterwards) {
  ScratchDir dir;
  const int fd = ::open(dir.File("f").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> bytes(4096, 'x');
  // The limits in force before the test, compared afterwards to show that both the soft and hard
  // values come back unchanged.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  {
    const FileSizeLimit limit(1000);
    // Under a 1000-byte limit, a 4096-byte write at offset 0 is cut to the 1000 bytes that fit.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), 1000);
    errno = 0;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), -1) << "the process lives on: SIGXFSZ is ignored";
    EXPECT_EQ(errno, EFBIG);
  }
  // Once the limit's scope has ended, a full write past byte 1000 succeeds again.
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), 4096);
  ::close(fd);
  rlimit after{};
  ::getrlimit(RLIMIT_FSIZE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

TEST(FileSizeLimit, PutsBackTheHandlerItFound) {
  // A handler of the test's own, distinct from the default, so the check after the limit's scope
  // shows it was reinstated.
  const auto handler = +[](int) {};
  const auto original = std::signal(SIGXFSZ, handler);
  { const FileSizeLimit limit(1000); }
  EXPECT_EQ(std::signal(SIGXFSZ, original), handler);
}

}  // namespace
}  // namespace velt::testing
