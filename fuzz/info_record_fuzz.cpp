// Any bytes in an info file either read as a record that encodes back to the same bytes and can be
// shown, or are refused with a message; never a crash, a hang or undefined behaviour.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/user_interface.h"
#include "soundtree/info_record.h"
#include "soundtree/info_text.h"
#include "soundtree/tool_descriptor.h"

namespace {

// The info file sits beside a soundfile name in a folder of its own, so that looking it up by the
// soundfile's name stays quick.
struct ScratchFolder {
  ScratchFolder() {
    // Memory-backed when there is such a folder: every input is a file written anew.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = base + "/velt-fuzz-info-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/FUZZ__01.INF";
  {
    // A new file each time: truncating one that holds data costs a flush on some file systems.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  velt::SilentUserInterface ui;
  velt::InfoRecord record;
  if (!record.Load(path, ui)) return 0;
  // Compared as bytes: a record may hold NaN parameters, which never equal themselves.
  const auto bytes = record.Encode();
  if (!bytes) __builtin_trap();
  const auto again = velt::InfoRecord::Decode(*bytes);
  if (!again || again->Encode() != bytes) __builtin_trap();

  const velt::ToolCatalog tools;
  velt::ProcessingParameters(record, tools);
  // The soundfile beside the info file is missing: the view says so instead of failing.
  if (velt::InfoLines(Folder() + "/FUZZ__01.WAV", tools).empty()) __builtin_trap();
  return 0;
}
