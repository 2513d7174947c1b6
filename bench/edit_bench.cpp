// Editing a one-hour 44.1 kHz 16-bit stereo soundfile (635 MB), each figure a ratio to a peer measured
// in the same run on the same file:
// - cut and paste insert of one second near the start, and the undo of that cut, against copying the
//   file's bytes once (read and write in 1 MiB pieces, as cp does);
// - scale, mute and reverse of the whole hour against reading and writing the same data in place once
//   (and, in the last column, against reading it and writing every block changed);
// - the largest resident memory of the process, which must stay flat (a few MB), not grow with the file.
// The "cpu" column is the ratio of processor time (user and system), which other work on the machine
// does not stretch. Each figure is taken right after its peer, in several rounds (`--rounds N`, default 3),
// and the median ratio is shown. A plain program: it prints a table. Give a folder on the disk to be measured
// as its argument (default $TMPDIR or /tmp); `--minutes N` makes a shorter file for a quick look.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/edit_file.h"
#include "core/frame_copy.h"
#include "core/progress.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "toolbox/level_operations.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time (user and system) of the last Time(): on a machine shared with other work the
// wall-clock figures wait for the processor too, this one does not.
double lastCpu = 0;

double Time(const std::function<void()>& work) {
  ::sync();
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  work();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  lastCpu = CpuSeconds() - cpu;
  return seconds;
}

long MaxResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The canonical header and the samples, written directly.
void MakeFile(const std::string& path, std::int64_t frames) {
  const auto header = velt::WaveHeader::Pcm(2, 44100, 16);
  velt::WaveHeader sized = header;
  sized.dataSize = static_cast<std::int32_t>(frames * 4);
  sized.riffSize = 36 + sized.dataSize;
  const auto bytes = sized.Encode();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(1);
  std::vector<std::int16_t> piece(2 * 44100);
  for (std::size_t i = 0; i < piece.size(); ++i)
    piece[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
  for (std::int64_t done = 0; done < frames; done += 44100) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(44100, frames - done) * 4);
    if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n)) std::exit(1);
  }
  ::close(fd);
}

// The peers: the file's bytes copied once; its data read and written back in place once.
void CopyBytes(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) break;
  }
  ::fsync(out);
  ::close(in);
  ::close(out);
}

// With `change`, every 4 KiB block is changed on its way back (one bit of it flipped): a disk that finds
// the same block already in place may skip writing it, which no operation that changes the data gets.
// One bit per block keeps the peer's own work negligible.
void ReadWriteInPlace(const std::string& path, bool change = false) {
  const int fd = ::open(path.c_str(), O_RDWR);
  std::vector<char> buffer(1 << 20);
  off_t at = 44;
  for (ssize_t n; (n = ::pread(fd, buffer.data(), buffer.size(), at)) > 0; at += n) {
    if (change) {
      for (ssize_t i = 0; i < n; i += 4096)
        buffer[static_cast<std::size_t>(i)] ^= 1;
    }
    if (::pwrite(fd, buffer.data(), static_cast<size_t>(n), at) != n) break;
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::int64_t minutes = 60;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      minutes = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      folder = argv[i];
    }
  }
  const std::string base = folder + "/velt-edit-bench-" + std::to_string(::getpid());
  const std::string take = base + ".wav";
  const std::string copy = base + "-copy.wav";
  const std::int64_t frames = minutes * 60 * 44100;
  MakeFile(take, frames);
  velt::SilentUserInterface ui;
  velt::NoProgress none;
  velt::UndoState state;
  state.copyPath = base + "-undo.wav";
  velt::PasteBuffer buffer(base + "-paste.wav", base + "-paste.det");
  velt::FileEditor editor(take, false, state, ui, {});
  const long startKb = MaxResidentKb();

  fmt::print("{} minutes of 44.1 kHz 16-bit stereo ({} MB) in {}, median of {} rounds\n", minutes,
             frames * 4 / 1000000, folder, rounds);
  fmt::print("{:<28} {:>7} {:>7} {:>7} {:>7} {:>9}\n", "operation", "s", "peer s", "ratio", "cpu",
             "vs change");
  // An operation that failed would show as a fine figure: each one's result is checked.
  const auto check = [](bool ok, const char* what) {
    if (!ok) {
      fmt::print(stderr, "{} failed: no figure\n", what);
      std::exit(1);
    }
  };
  const auto length = [&] {
    velt::WaveFile file;
    file.Open(take, velt::kOpenRead);
    return file.GetLength();
  };
  check(length() == frames, "making the file");
  // Each figure is measured right after its peer, so that a machine whose load changes meanwhile
  // (other work writing to the same disk) weighs on both alike; the median of the rounds is shown.
  struct Figure {
    const char* name;
    double limit;
    std::vector<double> seconds{}, peers{}, cpu{}, peerCpu{};
    std::vector<double> changingPeers{};  // the whole-file operations' second peer: every block changed
  };
  std::vector<Figure> figures = {{"cut 1 s at 0:10", 1.2},          {"undo of that cut", 1.2},
                                 {"paste insert 1 s at 0:05", 1.2}, {"scale the whole file", 1.5},
                                 {"mute the whole file", 1.5},      {"reverse the whole file", 1.5}};
  const auto copyPeer = [&] {
    const double seconds = Time([&] { CopyBytes(take, copy); });
    ::unlink(copy.c_str());
    return seconds;
  };
  // The operation's own file is flushed as the peer flushes its own: a sync of the whole system would
  // also wait for whatever else is being written.
  const auto whole = [&](const std::function<void(velt::WaveFile&)>& operation) {
    return Time([&] {
      velt::WaveFile file(&ui);
      file.Open(take, velt::kOpenReadWrite);
      file.SetConvert8(false);
      operation(file);
      file.Close();
      velt::SyncFileByName(take);
    });
  };
  // The peer, then the operation, each with its processor time.
  const auto measure = [](Figure& figure, const std::function<double()>& peer,
                          const std::function<double()>& operation) {
    figure.peers.push_back(peer());
    figure.peerCpu.push_back(lastCpu);
    figure.seconds.push_back(operation());
    figure.cpu.push_back(lastCpu);
  };
  // The whole-file operations also against a peer that writes changed bytes; the file's samples are
  // flipped twice, so that the operation meets them as they were.
  const auto readWritePeer = [&] { return Time([&] { ReadWriteInPlace(take); }); };
  const auto changingPeer = [&](Figure& figure) {
    figure.changingPeers.push_back(Time([&] { ReadWriteInPlace(take, true); }));
    ReadWriteInPlace(take, true);
  };
  for (int round = 0; round < rounds; ++round) {
    bool ok = false;
    measure(figures[0], copyPeer,
            [&] { return Time([&] { ok = editor.Cut(441000, 441000 + 44099, buffer); }); });
    check(ok && length() == frames - 44100, "the cut");
    measure(figures[1], copyPeer,
            [&] { return Time([&] { ok = editor.UndoLastEdit() == velt::UndoResult::Done; }); });
    check(ok && length() == frames, "the undo");
    measure(figures[2], copyPeer, [&] { return Time([&] { ok = editor.PasteInsert(220500, buffer); }); });
    check(ok && length() == frames + 44100, "the paste insert");
    check(editor.UndoLastEdit() == velt::UndoResult::Done, "the undo of the paste");

    changingPeer(figures[3]);
    measure(figures[3], readWritePeer, [&] {
      return whole([&](velt::WaveFile& f) { velt::ScaleRange(f, 0, frames - 1, 0.9, none, ui); });
    });
    changingPeer(figures[4]);
    measure(figures[4], readWritePeer,
            [&] { return whole([&](velt::WaveFile& f) { velt::MuteRange(f, 0, frames - 1, none, ui); }); });
    changingPeer(figures[5]);
    measure(figures[5], readWritePeer, [&] {
      return whole([&](velt::WaveFile& f) { velt::ReverseRange(f, 0, frames - 1, none, ui); });
    });
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  for (const Figure& f : figures) {
    std::vector<double> ratios, cpuRatios, changingRatios;
    for (std::size_t i = 0; i < f.seconds.size(); ++i) {
      ratios.push_back(f.seconds[i] / f.peers[i]);
      cpuRatios.push_back(f.cpu[i] / std::max(f.peerCpu[i], 1e-6));
      if (i < f.changingPeers.size()) changingRatios.push_back(f.seconds[i] / f.changingPeers[i]);
    }
    fmt::print("{:<28} {:>7.2f} {:>7.2f} {:>6.2f}x {:>6.2f}x {:>9} (limit {:.1f}x)\n", f.name,
               median(f.seconds), median(f.peers), median(ratios), median(cpuRatios),
               changingRatios.empty() ? std::string("-") : fmt::format("{:.2f}x", median(changingRatios)),
               f.limit);
  }
  fmt::print("largest resident memory: {} KB (after making the file: {} KB)\n", MaxResidentKb(), startKb);
  for (const std::string& path : {take, state.copyPath, buffer.Path(false)})
    ::unlink(path.c_str());
  return 0;
}
