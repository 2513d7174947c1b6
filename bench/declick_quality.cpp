// How well DeClick restores signals with clicks at known places, next to `ffmpeg -af adeclick` with its
// defaults on the same files in the same run.
//
// For each material (a tone, a harmonic mixture, music-like chords with hiss, lowpass noise) a clean
// signal gets clicks 1 to 60 samples wide; both programs restore the degraded file and the result is
// compared with the clean signal: recall (clicks with an alarm on them), false alarms (alarms on no
// click), the click-region error before and after (as a whole and click by click), the SNR of the
// samples outside clicks and of the whole signal. DeClick's alarms come from its detection file;
// adeclick writes none and its overlap-add touches nearly every sample, so it has no alarm figures.
//
//   build/bench/declick_quality [--seconds S] [--seed N]
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/detection_file.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "restore/declick_engine.h"
#include "restore/tests/click_fixture.h"
#include "testsupport/files.h"

namespace {

using velt::testing::ClickFixture;
using velt::testing::Material;
using velt::testing::RestorationFigures;

std::vector<std::int16_t> ReadFrames(const std::string& path) {
  velt::WaveFile file;
  if (!file.Open(path, velt::kOpenRead)) return {};
  std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength()));
  file.Read(out.data(), file.GetLength());
  return out;
}

std::vector<std::uint8_t> ReadMarks(const std::string& path, std::size_t length) {
  velt::DetectionFile file;
  std::vector<std::uint8_t> out(length, 0);
  if (file.Open(path, velt::kOpenRead)) file.Read(out.data(), static_cast<std::int64_t>(length));
  for (auto& m : out)
    m = (m & 0x0A) ? 1 : 0;
  return out;
}

struct Setting {
  const char* name;
  velt::RestorationParameters parameters;
};

std::string Row(const char* who, const RestorationFigures& r, bool alarms) {
  return fmt::format("  {:<22} {:>6} {:>7} {:>9.1f} {:>9.1f} {:>8.0f}% {:>9.1f} {:>7.1f} {:>7.1f}", who,
                     alarms ? fmt::format("{:.0f}%", 100 * r.recall) : "-",
                     alarms ? fmt::format("{:.0f}%", 100 * r.falseAlarms) : "-", r.clickReductionDb,
                     r.meanClickReductionDb, 100 * r.share10Db, r.outsideSnrDb, r.inputSnrDb, r.outputSnrDb);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  std::uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
    if (std::string(argv[i]) == "--seed") seed = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
  }
  const bool ffmpeg = velt::testing::HaveProgram("ffmpeg");
  velt::testing::ScratchDir dir;
  velt::SilentUserInterface ui;

  std::vector<Setting> settings;
  settings.push_back({"DeClick defaults", velt::RestorationParameters{}});
  velt::RestorationParameters plain;
  plain.smoothingOff = 1;
  plain.postfilteringOff = 1;
  settings.push_back({"DeClick plain", plain});
  velt::RestorationParameters longer = plain;
  longer.maxAlarmLength = 100;
  settings.push_back({"DeClick plain, L 100", longer});

  fmt::print("{:.0f} s per material at 44100 Hz, clicks 1-60 samples wide, 3000-16000 high, 6 a second.\n",
             seconds);
  fmt::print(
      "Defaults: threshold 3.5, smoothing 0.05, postfiltering 0.2, max alarm 50. Plain: smoothing and\n"
      "postfiltering off. ffmpeg: -af adeclick with its defaults.\n\n");
  fmt::print("  {:<22} {:>6} {:>7} {:>9} {:>9} {:>9} {:>9} {:>7} {:>7}\n", "", "recall", "false", "click dB",
             "mean dB", ">=10 dB", "outside", "SNR in", "out");
  for (const Material material : {Material::Tone, Material::Harmonics, Material::Music, Material::Noise}) {
    velt::testing::ClickFixtureOptions options;
    options.material = material;
    options.seconds = seconds;
    options.seed = seed;
    const ClickFixture fixture = velt::testing::MakeClickFixture(options);
    const std::string in = dir.File("in.wav");
    velt::testing::WriteCanonicalWave(in, 1, fixture.rate, 16, fixture.degraded);
    fmt::print("{} ({} clicks)\n", velt::testing::MaterialName(material), fixture.clicks.size());
    for (const Setting& s : settings) {
      velt::DeClickEngine engine(ui, 1);
      velt::RunResult result;
      const velt::RestorationFiles files{in, dir.File("out.wav"), dir.File("out.det"), {}};
      if (engine.Run(s.parameters, result, files) != velt::kEngineDone) {
        fmt::print("  {}: the run failed\n", s.name);
        continue;
      }
      const auto out = ReadFrames(dir.File("out.wav"));
      const auto marks = ReadMarks(dir.File("out.det"), out.size());
      fmt::print("{}\n", Row(s.name, velt::testing::MeasureRestoration(fixture, out, marks), true));
    }
    if (ffmpeg) {
      const std::string command =
          "ffmpeg -nostdin -v error -y -i " + in + " -af adeclick " + dir.File("ff.wav");
      if (std::system(command.c_str()) != 0) {
        fmt::print("  ffmpeg adeclick failed\n");
        continue;
      }
      const auto out = ReadFrames(dir.File("ff.wav"));
      const std::vector<std::uint8_t> none(out.size(), 0);
      fmt::print("{}\n",
                 Row("ffmpeg adeclick", velt::testing::MeasureRestoration(fixture, out, none), false));
    }
  }
  fmt::print(
      "\nrecall: clicks with an alarm on them; false: alarms on no click; click dB: click-region error energy\n"
      "before / after; mean dB: the same click by click, averaged (capped at 60); >=10 dB: clicks whose own\n"
      "error fell by 10 dB or more; outside: SNR of the samples outside clicks; SNR in / out: the whole signal.\n"
      "adeclick reports no alarms (and changes nearly every sample), so it has no recall or false-alarm figure.\n");
  return 0;
}
