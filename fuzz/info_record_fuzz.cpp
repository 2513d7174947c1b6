// Any bytes in an info file either read as a record that encodes back to the same bytes and can be
// shown, or are refused with a message; never a crash, a hang or undefined behaviour.
#include <cstdint>
#include <string>

#include "core/user_interface.h"
#include "fuzz/fuzz_file.h"
#include "soundtree/info_record.h"
#include "soundtree/info_text.h"
#include "soundtree/tool_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Named like an info file, so that it is found by its soundfile's name.
  const std::string path = velt::fuzz::ScratchFolder() + "/FUZZ__01.INF";
  velt::fuzz::WriteInput(path, data, size);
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
  if (velt::InfoLines(velt::fuzz::ScratchFolder() + "/FUZZ__01.WAV", tools).empty()) __builtin_trap();
  return 0;
}
