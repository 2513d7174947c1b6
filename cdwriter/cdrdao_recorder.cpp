/*
 * Runs cdrdao on a TOC file as a child process and turns its combined output into stage names, a
 * progress fraction and a final RunStatus. WriteWithCdrdao builds the argument list and spawns the
 * program with stdout and stderr on one pipe, in a process group of its own. It then polls the
 * pipe every 200 ms, splits the text into lines and passes each line through ReadRecorderLine into
 * state captured by the handle lambda. Every poll round also reports the fraction to
 * StageProgress, and a Stop answer sends SIGQUIT once. After end of output, the child is reaped,
 * and its exit status, the finish line and any no-device mark choose the messages and the status.
 */
#include "cdwriter/cdrdao_recorder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdwriter/cdwriter_texts.h"
#include "core/user_interface.h"

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

namespace velt::cd {

namespace {

// substr clamps to the string's length, so a string shorter than the prefix compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// What cdrdao says when no recorder answers: no device given and none found, a device that cannot be
// opened or set up, or one it has no driver for.
constexpr std::string_view kNoDeviceMarks[] = {
    "Cannot setup device",        "Inquiry failed",         "No driver found",
    "Unable to open SCSI device", "Unable to access sysfs",
};

// Owns both ends of a pipe created close-on-exec; if pipe2 fails both ends are -1 and ok() is
// false. Close resets each end to -1, so closing early and then destroying closes each descriptor
// only once.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

}  // namespace

// Strips leading blanks, then takes at most one stage or fraction, in the order tested below.
// finished and noDevice are checked on every line regardless of which branch matched. Example:
// "Wrote 120 of 600 MB" gives fraction 0.2.
RecorderLine ReadRecorderLine(std::string_view line) {
  RecorderLine out;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  if (StartsWith(line, "Writing lead-in") || StartsWith(line, "Writing CD-TEXT lead-in")) {
    out.stage = text::kWritingLeadIn;
  } else if (StartsWith(line, "Writing lead-out")) {
    out.stage = text::kWritingLeadOut;
  } else if (int track = 0; std::sscanf(std::string(line).c_str(), "Writing track %d", &track) == 1) {
    out.stage = fmt::sprintf(text::kWritingTrack, track);
  } else if (long done = 0, total = 0;
             std::sscanf(std::string(line).c_str(), "Wrote %ld of %ld MB", &done, &total) == 2 && total > 0) {
    // Capped at 1.0 in case done exceeds total; a total of 0 leaves the fraction at -1.
    out.fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  }
  out.finished = StartsWith(line, "Writing finished successfully") ||
                 StartsWith(line, "Simulation finished successfully");
  for (std::string_view mark : kNoDeviceMarks)
    out.noDevice = out.noDevice || Contains(line, mark);
  return out;
}

RunStatus WriteWithCdrdao(const std::string& tocPath, const RecorderOptions& options, UserInterface& ui,
                          StageProgress& progress) {
  // Example: device /dev/sr0, speed 8 and eject give "cdrdao write -n --device /dev/sr0 --speed 8
  // --eject file.toc".
  std::vector<std::string> args = {options.program, options.simulate ? "simulate" : "write", "-n"};
  if (!options.device.empty()) args.insert(args.end(), {"--device", options.device});
  if (options.speed > 0) args.insert(args.end(), {"--speed", std::to_string(options.speed)});
  if (options.eject) args.push_back("--eject");
  args.push_back(tocPath);
  // argv points into the strings of args, so args must stay alive and unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe output;
  if (!output.ok()) {
    ui.Error(fmt::sprintf(text::kCannotStart, options.program, std::strerror(errno)));
    return RunStatus::Failed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null; stdout and stderr both go to the pipe, so all messages arrive in one
  // ordered stream.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.write(), 1);
  posix_spawn_file_actions_adddup2(&actions, output.write(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child the leader of a new group, so a terminal's signal to this
  // program's group does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawnp(&pid, options.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Only the child's copies of the write end remain open, so the read end sees end of file when
  // cdrdao exits; if the parent kept its copy, the loop would never end.
  output.CloseWrite();
  if (spawned != 0) {
    ui.Error(fmt::sprintf(text::kCannotStart, options.program, std::strerror(spawned)));
    return RunStatus::Failed;
  }

  bool finished = false, noDevice = false, stopped = false;
  std::string pending, lastError;
  double fraction = 0.0;
  auto handle = [&](std::string_view line) {
    const RecorderLine read = ReadRecorderLine(line);
    if (!read.stage.empty()) progress.Stage(read.stage);
    if (read.fraction >= 0) fraction = read.fraction;
    finished = finished || read.finished;
    noDevice = noDevice || read.noDevice;
    // Only the last "ERROR: " line is kept, without its 7-character prefix.
    if (StartsWith(line, "ERROR: ")) lastError = std::string(line.substr(7));
  };
  char chunk[4096];
  for (;;) {
    pollfd fd{output.read(), POLLIN, 0};
    // The 200 ms timeout lets progress.Report run even while cdrdao prints nothing.
    const int ready = ::poll(&fd, 1, 200);
    if (ready > 0) {
      const ssize_t got = ::read(output.read(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // 0 means end of output; any other read error also ends the loop.
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      std::size_t start = 0;
      // Splits at each \r or \n, so a "\r\n" ending yields an extra empty line, which
      // ReadRecorderLine turns into nothing. An unterminated tail stays in pending for the next
      // read.
      for (std::size_t at; (at = pending.find_first_of("\r\n", start)) != std::string::npos; start = at + 1) {
        handle(std::string_view(pending).substr(start, at - start));
      }
      pending.erase(0, start);
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    // A Stop answer signals only cdrdao's pid, once; the loop then keeps draining output until
    // cdrdao closes it.
    if (!stopped && progress.Report(fraction) == Flow::Stop) {
      ::kill(pid, SIGQUIT);
      stopped = true;
    }
  }
  // A last line that arrived without a line ending is still read.
  if (!pending.empty()) handle(pending);
  int status = 0;
  // Retries on signal interruption so the child is always reaped and status is filled in.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;

  // A stop from the user takes precedence over whatever cdrdao reported.
  if (stopped) return RunStatus::BrokenOff;
  // Success needs both a zero exit status and a "finished successfully" line.
  if (exitedWell && finished) {
    progress.Report(1.0);
    ui.Information(text::kWriteCompleted);
    return RunStatus::Done;
  }
  ui.Error(noDevice ? text::kNoRecorder : text::kWriteFailed);
  // What cdrdao said last is the cause of the failure, a diagnostic like the failure itself.
  if (!lastError.empty()) ui.Error(fmt::sprintf(text::kRecorderSays, lastError));
  return RunStatus::Failed;
}

}  // namespace velt::cd
