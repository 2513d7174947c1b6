/*
 * Computes and draws a filter's magnitude response. FilterResponseDb builds the cascade the filter
 * engine would run for the settings and evaluates its transfer function on the unit circle at each
 * requested frequency, giving decibels. PlotFrequencies spaces those frequencies logarithmically
 * from 20 Hz to Nyquist. ResponsePlot holds one such curve with its sample rate and paints it over
 * a dB grid on a log-frequency axis, using the same 20 Hz to Nyquist span.
 */
#include "desk/response_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "toolbox/filter_engine.h"
#include "toolbox/section_cascade.h"

namespace velt::desk {

namespace {

using Complex = std::complex<double>;

// The plot's vertical span is 90 dB; values outside it are pinned to the edges.
constexpr double kTopDb = 10;
constexpr double kBottomDb = -80;

// One section y = 2·(α·(x + b1·x1 + x2) + γ·y1 − β·y2) at z⁻¹ = e^{−jω}.
Complex Biquad(double alpha, double b1, double beta, double gamma, Complex zInverse) {
  const Complex z2 = zInverse * zInverse;
  // With b1 = 2 the numerator is (1 + z⁻¹)², which is zero at Nyquist; with b1 = −2 it is (1 −
  // z⁻¹)², which is zero at DC.
  return 2.0 * alpha * (1.0 + b1 * zInverse + z2) / (1.0 - 2.0 * gamma * zInverse + 2.0 * beta * z2);
}

Complex Cascade(const CascadeDesign& design, Complex zInverse) {
  // The cascade's form sets the middle numerator coefficient for every section.
  const double b1 = design.Form() == SectionForm::LowPass ? 2.0 : -2.0;
  Complex h = 1.0;
  for (int k = 0; k < design.Sections(); ++k) {
    const Section& s = design[k];
    h *= Biquad(s.alpha, b1, s.beta, s.gamma, zInverse);
  }
  return h;
}

}  // namespace

std::vector<double> FilterResponseDb(const FilterSettings& settings, int samplesPerSec,
                                     const std::vector<double>& hertz) {
  const std::unique_ptr<FilterCascade> cascade =
      MakeFilterCascade(settings, samplesPerSec, ChannelSelector::Mono);
  std::vector<double> db;
  db.reserve(hertz.size());
  for (const double f : hertz) {
    const Complex zInverse = std::polar(1.0, -kTwoPi * f / samplesPerSec);
    Complex h = 1.0;
    // A cascade of none of these kinds leaves h = 1, which draws a flat 0 dB line.
    if (const auto* single = dynamic_cast<const CLowPassCascade*>(cascade.get())) {
      h = Cascade(single->Design(), zInverse);
    } else if (const auto* high = dynamic_cast<const CHighPassCascade*>(cascade.get())) {
      h = Cascade(high->Design(), zInverse);
    } else if (const auto* pass = dynamic_cast<const CBandPassCascade*>(cascade.get())) {
      // The low-pass and high-pass halves are taken in series, so their responses multiply.
      h = Cascade(pass->LowPassHalf(), zInverse) * Cascade(pass->HighPassHalf(), zInverse);
    } else if (const auto* stop = dynamic_cast<const CBandStopCascade*>(cascade.get())) {
      // Here the halves' outputs are summed, so their responses add.
      h = Cascade(stop->LowPassHalf(), zInverse) + Cascade(stop->HighPassHalf(), zInverse);
    } else if (const auto* notch = dynamic_cast<const CNotchCascade*>(cascade.get())) {
      // The notch is a single section whose middle numerator coefficient is its own Delta rather
      // than ±2.
      h = Biquad(notch->Alpha(), notch->Delta(), notch->Beta(), notch->Gamma(), zInverse);
    }
    double magnitude = std::abs(h);
    // Forward and backward: the magnitude twice over.
    if (settings.linearPhase) magnitude *= magnitude;
    // The 1e-12 floor keeps log10 away from zero: a true zero of the response reads as −240 dB and
    // is drawn at the plot's bottom.
    db.push_back(20.0 * std::log10(std::max(magnitude, 1e-12)));
  }
  return db;
}

std::vector<double> PlotFrequencies(int samplesPerSec, int count) {
  std::vector<double> hertz;
  const double low = 20.0, high = samplesPerSec / 2.0;
  for (int i = 0; i < count; ++i)
    hertz.push_back(low * std::pow(high / low, static_cast<double>(i) / (count - 1)));
  return hertz;
}

ResponsePlot::ResponsePlot(QWidget* parent) : QWidget(parent) {
  setMinimumSize(320, 140);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ResponsePlot::SetCurve(std::vector<double> hertz, std::vector<double> db, int samplesPerSec) {
  hertz_ = std::move(hertz);
  db_ = std::move(db);
  rate_ = samplesPerSec;
  update();
}

void ResponsePlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The margins leave room for the dB labels on the left and the frequency labels below.
  const QRectF area = QRectF(rect()).adjusted(38, 6, -8, -20);
  painter.fillRect(rect(), palette().base());
  const double low = 20.0, high = rate_ / 2.0;
  // Uses the same 20 Hz to Nyquist log mapping as PlotFrequencies, so the first and last points
  // land on the frame's edges.
  auto x = [&](double f) { return area.left() + area.width() * std::log(f / low) / std::log(high / low); };
  auto y = [&](double db) {
    const double clamped = std::clamp(db, kBottomDb, kTopDb);
    // For example, −35 dB sits at (10 + 35) / 90, half the height down.
    return area.top() + area.height() * (kTopDb - clamped) / (kTopDb - kBottomDb);
  };
  painter.setPen(QPen(palette().mid().color(), 0, Qt::DotLine));
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  painter.setFont(small);
  // Grid lines fall at 0, −20, −40, −60 and −80 dB; the +10 dB top is the frame itself.
  for (double db = 0; db >= kBottomDb; db -= 20) {
    painter.setPen(QPen(palette().mid().color(), 0, Qt::DotLine));
    painter.drawLine(QPointF(area.left(), y(db)), QPointF(area.right(), y(db)));
    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, y(db) - 8, area.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(db) + QStringLiteral(" dB"));
  }
  for (const double f : {100.0, 1000.0, 10000.0}) {
    // Marks at or above Nyquist are left out, for example 10 kHz at an 8000 Hz rate.
    if (f >= high) continue;
    painter.setPen(QPen(palette().mid().color(), 0, Qt::DotLine));
    painter.drawLine(QPointF(x(f), area.top()), QPointF(x(f), area.bottom()));
    painter.setPen(palette().text().color());
    painter.drawText(
        QRectF(x(f) - 30, area.bottom() + 2, 60, 16), Qt::AlignHCenter | Qt::AlignTop,
        f >= 1000 ? QString::number(f / 1000) + QStringLiteral(" kHz") : QString::number(f) + " Hz");
  }
  painter.setPen(palette().text().color());
  painter.drawRect(area);
  // There is nothing to draw until SetCurve supplies matching frequencies and values.
  if (hertz_.empty() || hertz_.size() != db_.size()) return;
  QPainterPath curve;
  for (std::size_t i = 0; i < hertz_.size(); ++i) {
    const QPointF point(x(hertz_[i]), y(db_[i]));
    if (i == 0) {
      curve.moveTo(point);
    } else {
      curve.lineTo(point);
    }
  }
  painter.setPen(QPen(QColor(20, 90, 200), 2));
  painter.drawPath(curve);
}

}  // namespace velt::desk
