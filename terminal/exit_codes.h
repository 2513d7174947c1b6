// The exit status of the command-line programs (velt, orlix).
#pragma once

namespace velt {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,      // the operation failed; the message went to stderr
  kExitUsage = 2,        // the command line was wrong
  kExitInterrupted = 3,  // the user broke off a run; what was done so far is kept
  kExitCancelled = 4,    // a question was answered with No or Cancel
};

}  // namespace velt
