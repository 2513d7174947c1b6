// Any bytes given as a NoisePrint library (or as the file that keeps the current NoisePrint) are
// either read as records that survive a write and a second read unchanged, or refused with a message;
// never a crash, a hang or undefined behaviour. A refused library is never written over.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/user_interface.h"
#include "fuzz/fuzz_file.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_library.h"

namespace {

// A data folder of this process, holding the input as its library file.
std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  static const std::string folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/velt-fuzz-npl-" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  velt::NoisePrintLibrary::Contents contents;
  const auto decoded = velt::NoisePrintLibrary::Decode(bytes, contents);

  const std::string folder = Folder();
  velt::NoisePrintLibrary library(folder);
  const std::string path = library.Path();
  const std::string input = velt::fuzz::InputFile(data, size, "npl");
  if (::rename(input.c_str(), path.c_str()) != 0) std::abort();

  velt::SilentUserInterface ui;
  const bool loaded = library.Load(ui);
  if (loaded != (decoded == velt::NoisePrintLibrary::Decoded::Ok)) __builtin_trap();
  if (!loaded) {
    if (library.Save(ui)) __builtin_trap();
    return 0;
  }
  // Compared as bytes: a stored NaN is the same record, though not an equal float.
  velt::NoisePrintLibrary::Contents read{library.Records(), library.NextSampleNumber()};
  if (library.Records().size() > 30 || velt::NoisePrintLibrary::Encode(read) != velt::NoisePrintLibrary::Encode(contents)) {
    __builtin_trap();
  }
  for (const auto& record : library.Records()) {
    if (record.name.size() > 31 || record.sourcePath.size() > 255) __builtin_trap();
  }
  if (!library.Save(ui)) __builtin_trap();
  velt::NoisePrintLibrary again(folder);
  if (!again.Load(ui)) __builtin_trap();
  velt::NoisePrintLibrary::Contents reread{again.Records(), again.NextSampleNumber()};
  if (velt::NoisePrintLibrary::Encode(reread) != velt::NoisePrintLibrary::Encode(read)) __builtin_trap();

  // The same bytes as the current NoisePrint's state file.
  velt::CurrentNoisePrint current;
  if (current.DecodeState(bytes)) {
    const auto state = current.EncodeState();
    velt::CurrentNoisePrint copy;
    if (!state || !copy.DecodeState(*state) || copy.EncodeState() != state) __builtin_trap();
  }
  return 0;
}
