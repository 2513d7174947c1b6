// Names of the files that accompany a soundfile (its detection, info and soundtree files).
//
// The names were made for a case-insensitive file system ("TAKE_00.WAV", "ZUDOR.DET", ".INF",
// ".SFM"). On Linux an existing companion is found by its extension without regard to case, so that
// take.wav finds take.det as well as take.DET; a new one is named with the extension in the case of
// the soundfile's own extension (TAKE.WAV -> TAKE.DET, take.wav -> take.det).
#pragma once

#include <string>

namespace velt {

// path with its extension replaced: the existing file if one matches without regard to case,
// otherwise the name a new one gets.
std::string CompanionFile(const std::string& path, const std::string& extension);
// The extension of path without the dot ("" when there is none).
std::string Extension(const std::string& path);
// path without its extension and dot.
std::string WithoutExtension(const std::string& path);
// Equal without regard to ASCII case.
bool SameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace velt
