// The picture of a filter's response in its dialog, computed from the coefficients the engine itself
// designs for the source's rate (not from a formula beside it), so the picture cannot disagree with
// the run. Magnitudes are in dB at frequencies in Hz; a linear-phase run passes twice and shows the
// square of the magnitude.
#pragma once

#include <QWidget>
#include <vector>

#include "toolbox/filter_parameters.h"

namespace velt::desk {

// |H| in dB of the filter the engine makes for these settings at this rate, at each frequency.
std::vector<double> FilterResponseDb(const FilterSettings& settings, int samplesPerSec,
                                     const std::vector<double>& hertz);
// Frequencies spread evenly on a logarithmic scale from 20 Hz to the rate's Nyquist frequency.
std::vector<double> PlotFrequencies(int samplesPerSec, int count);

// Draws a magnitude curve over a logarithmic frequency axis with a dB grid.
class ResponsePlot final : public QWidget {
  Q_OBJECT

 public:
  explicit ResponsePlot(QWidget* parent = nullptr);
  void SetCurve(std::vector<double> hertz, std::vector<double> db, int samplesPerSec);
  QSize sizeHint() const override { return {420, 180}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> hertz_;
  std::vector<double> db_;
  int rate_ = 44100;
};

}  // namespace velt::desk
