// Recursive least squares for the detector's four AR coefficients, in U-D factored form.
//
// The parameter covariance is kept as P = U D U^T (U unit upper triangular, D diagonal), which stays
// symmetric and non-negative in single precision where the plain P update drifts. One Update costs
// about 60 multiplications; nothing allocates; not thread-safe (one object per channel).
#pragma once

namespace velt {

class UdRls {
 public:
  static constexpr int kOrder = 4;

  explicit UdRls(float initialDiagonal = 1000.0f) { Reset(initialDiagonal); }
  // Coefficients 0, U = I, D = initialDiagonal.
  void Reset(float initialDiagonal);
  // U = I, D = initialDiagonal, the coefficients kept: the next samples count as much as all before.
  void ResetCovariance(float initialDiagonal);

  // One step with regressor phi[0 .. 3] and target y under forgetting factor lambda (0 < lambda <= 1):
  // P <- (P - P phi phi^T P / (lambda + phi^T P phi)) / lambda, theta <- theta + P phi e / (...).
  // Returns the a-priori error e = y - theta^T phi.
  float Update(const float* phi, float y, float lambda);

  float* Coefficients() { return theta_; }
  const float* Coefficients() const { return theta_; }
  float D(int i) const { return d_[i]; }
  float U(int row, int column) const { return u_[row][column]; }

 private:
  float theta_[kOrder];
  float u_[kOrder][kOrder];
  float d_[kOrder];
};

}  // namespace velt
