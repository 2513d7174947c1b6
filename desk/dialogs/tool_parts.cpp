/*
 * Adds to a tool's dialog the widgets its parameter table cannot describe, chosen by the tool's
 * key and abilities. The source's sample rate is probed first, falling back to 44100 when the
 * source cannot be opened. Filter keys get a response plot that redraws through OnValuesChanged.
 * "eq" gets gain sliders that feed the dialog's values through AddValuePart and call
 * NotifyChanged. "denoise" gets a NoisePrint group that enables Process only while a NoisePrint is
 * loaded, and "dedurev" has two fields taken over. Tools that can work on a stretch get a preview
 * group, and "declick" gets a test-run group that works from an excerpt.
 */
#include "desk/dialogs/tool_parts.h"

#include <fmt/printf.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <vector>

#include "core/data_folder.h"
#include "core/wave_file.h"
#include "desk/dialogs/noiseprint_dialog.h"
#include "desk/dialogs/preview_group.h"
#include "desk/response_plot.h"
#include "desk/tool_dialog.h"
#include "desk/tool_runner.h"
#include "restore/declick_engine.h"
#include "spectral/current_noise_print.h"
#include "spectral/texts.h"
#include "toolbox/equalizer_bank.h"
#include "toolbox/equalizer_engine.h"
#include "toolbox/filter_parameters.h"

namespace velt::desk {

namespace {

// Compares the key with the FilterWord of each of the five kinds. Any other key, such as "eq",
// gives nullopt and so no plot.
std::optional<FilterKind> FilterKindOf(const std::string& key) {
  for (const FilterKind kind : {FilterKind::LowPass, FilterKind::HighPass, FilterKind::BandPass,
                                FilterKind::Notch, FilterKind::BandStop}) {
    if (key == FilterWord(kind)) return kind;
  }
  return std::nullopt;
}

// The settings the filter tool makes of the values; nullopt for values it could not design (the
// run refuses them in its own words, the picture waits for better ones).
std::optional<FilterSettings> FilterSettingsOf(FilterKind kind, const ParameterValues& values, int rate) {
  FilterSettings settings = DefaultFilterSettings(kind);
  const double nyquist = rate / 2.0;
  // A frequency counts only when strictly between 0 and Nyquist. At 44100 Hz both 0 and 22050 are
  // refused.
  auto usable = [nyquist](double f) { return f > 0 && f < nyquist; };
  switch (kind) {
    case FilterKind::LowPass:
    case FilterKind::HighPass:
      settings.frequency = static_cast<float>(values.Get("cutoff"));
      if (!usable(settings.frequency)) return std::nullopt;
      break;
    case FilterKind::BandPass:
    case FilterKind::BandStop:
      settings.frequency = static_cast<float>(values.Get("lower"));
      settings.higherFrequency = static_cast<float>(values.Get("higher"));
      // The band kinds also need lower below higher; equal edges are refused as well.
      if (!usable(settings.frequency) || !usable(settings.higherFrequency) ||
          settings.frequency >= settings.higherFrequency)
        return std::nullopt;
      break;
    case FilterKind::Notch:
      settings.frequency = static_cast<float>(values.Get("frequency"));
      if (!usable(settings.frequency)) return std::nullopt;
      break;
  }
  // Notch reads "band" as a rejection-band index and the others read "slope". An index below 0 is
  // clamped to 0.
  settings.choice = kind == FilterKind::Notch ? std::max(0, RejectionBandIndexOf(values.Whole("band")))
                                              : std::max(0, SlopeIndexOf(values.Whole("slope")));
  settings.linearPhase = values.On("linear-phase");
  return settings;
}

void AddFilterPicture(ToolDialog& dialog, FilterKind kind, int rate) {
  auto* plot = new ResponsePlot(&dialog);
  plot->setObjectName(QStringLiteral("response"));
  dialog.PartsLayout()->addWidget(plot);
  // The dialog is captured by reference and the plot by pointer; the plot is the dialog's child,
  // so both outlive every redraw.
  auto redraw = [&dialog, plot, kind, rate] {
    const auto values = dialog.FieldValues();
    // FieldValues is empty while some field cannot be read, and then the plot is cleared instead
    // of drawn.
    const auto settings = values ? FilterSettingsOf(kind, *values, rate) : std::nullopt;
    if (!settings) {
      plot->SetCurve({}, {}, rate);
      return;
    }
    // The curve is computed at 240 frequencies spread by PlotFrequencies over the rate's range.
    std::vector<double> hertz = PlotFrequencies(rate, 240);
    std::vector<double> db = FilterResponseDb(*settings, rate, hertz);
    plot->SetCurve(std::move(hertz), std::move(db), rate);
  };
  dialog.OnValuesChanged(redraw);
  // Draws once for the starting values, before any change arrives.
  redraw();
}

// The equalizer's bands as vertical sliders, the lowest band first: up is louder, the label under a
// slider shows its gain in dB. Only the bands of the source's layout are shown.
void AddEqualizerSliders(ToolDialog& dialog, int rate) {
  auto* group = new QGroupBox(QStringLiteral("Gain [dB]"), &dialog);
  auto* grid = new QGridLayout(group);
  const int bands = BandCount(rate);
  // Shared so the store and load lambdas handed to the dialog keep the same sliders after this
  // function returns.
  auto sliders = std::make_shared<std::vector<QSlider*>>();
  for (int b = 0; b < bands; ++b) {
    auto* name = new QLabel(QString::fromStdString(BandLabel(rate, b)), group);
    auto* slider = new QSlider(Qt::Vertical, group);
    slider->setObjectName(QString::fromStdString(EqualizerGainKey(b)));
    // The gain is a whole number of dB from -15 to 15, with ticks every 5.
    slider->setRange(-15, 15);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(5);
    slider->setMinimumHeight(120);
    auto* value = new QLabel(QStringLiteral("0"), group);
    // Fires only when the value actually changes, whether by dragging or by the load lambda's
    // setValue.
    QObject::connect(slider, &QSlider::valueChanged, group, [&dialog, value](int v) {
      value->setText(QString::number(v));
      dialog.NotifyChanged();
    });
    grid->addWidget(name, 0, b, Qt::AlignHCenter);
    grid->addWidget(slider, 1, b, Qt::AlignHCenter);
    grid->addWidget(value, 2, b, Qt::AlignHCenter);
    sliders->push_back(slider);
  }
  dialog.PartsLayout()->addWidget(group);
  dialog.AddValuePart(
      [sliders](ParameterValues& values) {
        for (std::size_t b = 0; b < sliders->size(); ++b)
          values.Set(EqualizerGainKey(static_cast<int>(b)), (*sliders)[b]->value());
      },
      [sliders](const ParameterValues& values) {
        for (std::size_t b = 0; b < sliders->size(); ++b) {
          const std::string key = EqualizerGainKey(static_cast<int>(b));
          // Only bands present in the values are set; the others keep their current gain.
          if (values.Has(key)) (*sliders)[b]->setValue(values.Whole(key));
        }
      });
}

// DeNoise's NoisePrint: its name and format, or "none"; "S&elect" opens the NoisePrint dialog, and
// without a NoisePrint "&Process" waits for one.
void AddNoisePrintGroup(ToolDialog& dialog, const DeskTarget& target, UserInterface& ui) {
  auto* group = new QGroupBox(QStringLiteral("NoisePrint"), &dialog);
  auto* line = new QHBoxLayout(group);
  auto* picture = new NoisePrintPicture(group);
  auto* text = new QLabel(group);
  text->setObjectName(QStringLiteral("noiseprint-text"));
  auto* select = new QPushButton(QStringLiteral("S&elect"), group);
  select->setAutoDefault(false);
  line->addWidget(picture);
  line->addWidget(text, 1);
  line->addWidget(select);
  dialog.PartsLayout()->addWidget(group);
  // Each refresh rereads the current NoisePrint from the program data folder. With no folder
  // nothing is loaded and "none" is shown.
  auto refresh = [&dialog, picture, text, &ui] {
    CurrentNoisePrint current;
    const std::string folder = ProgramDataFolder();
    if (!folder.empty()) current.Load(folder, &ui);
    picture->Show(current);
    dialog.ProcessButton()->setEnabled(current.HasNoisePrint());
    if (!current.HasNoisePrint()) {
      text->setText(QString::fromUtf8(text::kNone));
      return;
    }
    const NoisePrintRecord& r = current.Record();
    text->setText(QString::fromStdString(
        r.name + "\n" + fmt::sprintf(text::kHertz, static_cast<long>(r.samplesPerSec)) + "\n" +
        fmt::sprintf(text::kBitsPerSample, static_cast<int>(r.bitsPerSample)) + "\n" +
        (r.channels == 1 ? text::kMono : text::kStereo)));
  };
  // Runs modally and refreshes afterwards, so whatever was chosen or cleared in the NoisePrint
  // dialog shows at once.
  QObject::connect(select, &QPushButton::clicked, group, [&dialog, target, &ui, refresh] {
    NoisePrintDialog prints(target, ui, &dialog);
    prints.exec();
    refresh();
  });
  refresh();
}

}  // namespace

void AddToolParts(ToolDialog& dialog, const DeskTarget& target, UserInterface& ui) {
  const Tool& tool = dialog.Described();
  int rate = 44100;
  {
    // Scoped so the probe closes the source before the parts are built.
    WaveFile probe;
    if (probe.Open(target.source, kOpenRead)) rate = probe.Header().samplesPerSec;
  }
  // The checks are independent, so one tool can receive several parts.
  if (const auto kind = FilterKindOf(tool.Key())) AddFilterPicture(dialog, *kind, rate);
  if (tool.Key() == "eq") AddEqualizerSliders(dialog, rate);
  if (tool.Key() == "denoise") {
    // The NoisePrint is chosen in its own dialog ("S&elect"), not by typing a library name.
    dialog.TakeOver("noiseprint");
    AddNoisePrintGroup(dialog, target, ui);
  }
  if (tool.Key() == "dedurev") {
    // A range run's versions are compared in the "Select source" window, which decides what stays.
    dialog.TakeOver("accept");
    dialog.TakeOver("keep-versions");
  }
  if (tool.Abilities().stretchOnly) dialog.PartsLayout()->addWidget(new PreviewGroup(dialog, target, ui));
  if (tool.Key() == "declick") {
    auto* test = new PreviewGroup(dialog, target, ui);
    test->setTitle(QStringLiteral("Test run"));
    // The excerpt's context around the stretch comes from DeClickEngine's look-back and look-ahead
    // constants.
    test->UseExcerpt(DeClickEngine::kLookBack, DeClickEngine::kLookAhead);
    dialog.PartsLayout()->addWidget(test);
  }
}

}  // namespace velt::desk
