// Any bytes given as a NoisePrint library (or as the file that keeps the current NoisePrint) are
// either read as records that survive a write and a second read unchanged, or refused with a message;
// never a crash, a hang or undefined behaviour. A refused library is never written over.
#include <cstdint>
#include <string>
#include <vector>

#include "core/user_interface.h"
#include "fuzz/fuzz_file.h"
#include "spectral/current_noise_print.h"
#include "spectral/noise_print_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  velt::NoisePrintLibrary::Contents contents;
  const auto decoded = velt::NoisePrintLibrary::Decode(bytes, contents);

  // The scratch folder is the data folder, holding the input as its library file.
  const std::string& folder = velt::fuzz::ScratchFolder();
  velt::NoisePrintLibrary library(folder);
  velt::fuzz::WriteInput(library.Path(), data, size);

  velt::SilentUserInterface ui;
  const bool loaded = library.Load(ui);
  if (loaded != (decoded == velt::NoisePrintLibrary::Decoded::Ok)) __builtin_trap();
  if (!loaded) {
    if (library.Save(ui)) __builtin_trap();
    return 0;
  }
  // Compared as bytes: a stored NaN is the same record, though not an equal float.
  velt::NoisePrintLibrary::Contents read{library.Records(), library.NextSampleNumber()};
  if (library.Records().size() > 30 ||
      velt::NoisePrintLibrary::Encode(read) != velt::NoisePrintLibrary::Encode(contents)) {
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
