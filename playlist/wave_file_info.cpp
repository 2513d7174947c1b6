#include "playlist/wave_file_info.h"

#include <fmt/printf.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"

namespace velt {

void CWaveFileInfo::Store(ArchiveWriter& archive) const {
  archive.String(path);
  archive.String(title);
  archive.i32(seconds);
  archive.i32(bytes);
  archive.i32(gapFlag);
  archive.f64(gap);
}

void CWaveFileInfo::Load(ArchiveReader& archive) {
  path = archive.String();
  title = archive.String();
  seconds = archive.i32();
  bytes = archive.i32();
  gapFlag = archive.i32();
  gap = kDefaultGap;
  if (gapFlag >= 1) {
    const double stored = archive.f64();
    // A gap the program could never have stored (damage, or NaN) would misplace every later track.
    if (IsValidGap(stored)) gap = stored;
  } else {
    // An entry stored without a gap takes the default one and, from now on, stores it: written back
    // with its old flag, the gap would be stored where no reader looks for it.
    gapFlag = 1;
  }
}

bool MeasureSoundfile(const std::string& path, UserInterface* ui, std::int32_t& seconds,
                      std::int32_t& bytes) {
  // A playlist may name anything; a pipe or a device would block or never end where a soundfile is
  // expected.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (ui) ui->Error(fmt::sprintf(text::kCouldntOpenFile, path));
    return false;
  }
  WaveFile file(ui);
  if (!file.Open(path, kOpenRead)) return false;
  const std::int64_t duration = file.Duration();
  const std::int64_t size = file.GetLength64();
  file.Close();
  if (size < 0) return false;
  seconds = static_cast<std::int32_t>(std::max<std::int64_t>(1, duration));
  bytes = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
  return true;
}

}  // namespace velt
