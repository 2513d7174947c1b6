// The folder and counter from which temporary soundfiles and detection files are named.
//
// Program-wide state: one instance lives for the program run (Standard()), starting in $TMPDIR or
// /tmp; the setup may point it elsewhere. Names are "velt<pid>_<counter>.<ext>" so that two Velt
// processes sharing a folder never hand out the same name. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace velt {

class TemporaryFolder {
 public:
  TemporaryFolder();  // $TMPDIR or /tmp
  explicit TemporaryFolder(std::string path);

  static TemporaryFolder& Standard();

  std::string Path() const;
  void SetPath(std::string path);
  unsigned Counter() const { return counter_.load(); }

  // The next name, with the counter as its unique number (the counter then grows by one). The file is
  // not created; a name that exists already is skipped.
  std::string NextName(const std::string& extension);

 private:
  mutable std::mutex mutex_;
  std::string path_;
  std::atomic<unsigned> counter_{0};
};

}  // namespace velt
