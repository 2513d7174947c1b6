// Turns playlist entries that are not in CD format (44100 Hz, 16-bit stereo) into CD-format copies,
// so that any soundfile of a playlist can go on a disc.
//
// Another rate goes through the toolbox's sample-rate converter ("Very good" quality by default);
// a 44100 Hz file that is mono or 8-bit is widened to 16-bit stereo sample for sample. The copies are
// named "<base>-<NN>.wav" in the folder given (NN the entry's number); whoever asked for them
// decides whether they stay (beside a TOC that names them) or go (after an image or a write).
#pragma once

#include <optional>
#include <string>

#include "playlist/cd_preparation.h"

namespace velt {

class UserInterface;

class CdFormatConversion final : public CdFormatConverter {
 public:
  CdFormatConversion(UserInterface& ui, std::string folder, std::string base, int quality = 8)
      : ui_(ui), folder_(std::move(folder)), base_(std::move(base)), quality_(quality) {}

  std::optional<std::string> Convert(const CWaveFileInfo& entry, int number, int count,
                                     Progress& progress) override;

 private:
  UserInterface& ui_;
  std::string folder_;
  std::string base_;
  int quality_;
};

}  // namespace velt
