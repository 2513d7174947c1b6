/*
 * Keeps the coefficients and U-D factors of a fourth-order least-squares fit. Reset clears both,
 * and ResetCovariance clears only the factors. Update takes the error with the old coefficients
 * before it changes U, D and theta.
 */
#include "restore/ud_rls.h"

namespace velt {

void UdRls::Reset(float initialDiagonal) {
  for (int i = 0; i < kOrder; ++i) {
    theta_[i] = 0.0f;
    d_[i] = initialDiagonal;
    for (int j = 0; j < kOrder; ++j)
      u_[i][j] = i == j ? 1.0f : 0.0f;
  }
}

void UdRls::ResetCovariance(float initialDiagonal) {
  for (int i = 0; i < kOrder; ++i) {
    d_[i] = initialDiagonal;
    for (int j = 0; j < kOrder; ++j)
      u_[i][j] = i == j ? 1.0f : 0.0f;
  }
}

float UdRls::Update(const float* phi, float y, float lambda) {
  float e = y;
  for (int i = 0; i < kOrder; ++i)
    e -= theta_[i] * phi[i];

  // f = U^T phi, g = D f.
  float f[kOrder];
  float g[kOrder];
  for (int j = 0; j < kOrder; ++j) {
    float sum = phi[j];
    for (int i = 0; i < j; ++i)
      sum += u_[i][j] * phi[i];
    f[j] = sum;
    g[j] = d_[j] * sum;
  }
  // Bierman's update: beta grows to lambda + phi^T P phi while k gathers P phi.
  float k[kOrder];
  float beta = lambda;
  for (int j = 0; j < kOrder; ++j) {
    const float previous = beta;
    beta += f[j] * g[j];
    // previous is lambda plus the first j terms of phi^T P phi. D shrinks by the ratio of the old
    // sum to the new one, and the extra lambda applies the forgetting.
    d_[j] = d_[j] * previous / (beta * lambda);
    k[j] = g[j];
    const float mu = -f[j] / previous;
    for (int i = 0; i < j; ++i) {
      const float old = u_[i][j];
      u_[i][j] = old + k[i] * mu;
      k[i] += old * g[j];
    }
  }
  // beta now equals lambda + phi^T P phi, so k times e/beta is the whole coefficient step.
  const float scale = e / beta;
  for (int i = 0; i < kOrder; ++i)
    theta_[i] += k[i] * scale;
  return e;
}

}  // namespace velt
