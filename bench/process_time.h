// CPU time for the ratios of the benchmarks that run a peer program next to Velt's engine.
#pragma once

#include <sys/resource.h>

namespace velt::bench {

// CPU seconds, user and system, of this process and of the children it waited for (sox, ffmpeg).
inline double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

}  // namespace velt::bench
