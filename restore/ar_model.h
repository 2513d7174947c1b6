// Autoregressive model helpers of the click detector: the lattice fit that starts the model, and the
// conversions between AR coefficients and reflection coefficients that start and check it.
//
// Conventions: the signal follows s(t) = sum_{i=1..p} ar[i-1] * s(t - i) + e(t); its prediction-error
// filter is A(z) = 1 - sum ar[i-1] z^-i. Reflection coefficients k are those of the lattice
// f' = f + k * b(t - 1), b' = k * f + b(t - 1). Orders up to kMaxArOrder. Single precision, no
// allocation, thread-safe (pure functions).
#pragma once

namespace velt {

inline constexpr int kMaxArOrder = 10;
// A model whose reflection coefficients reach this bound is taken as unstable.
inline constexpr float kStabilityBound = 0.999f;

// Fits a lattice of `order` stages to y[0 .. count - 1]: at each stage
// k = -sum f(t) b(t-1) / sqrt(sum f(t)^2 * sum b(t-1)^2), taken as 0 when the root is not above 1e-6.
void LatticeReflections(const float* y, int count, int order, float* reflections);

// Step-up recursion: reflection coefficients to AR coefficients.
void ReflectionsToAr(const float* reflections, int order, float* ar);

// Step-down recursion from order p down to 1. Returns false, leaving the rest of `reflections`
// unset, as soon as a coefficient lies outside (-bound, bound); a null `reflections` only tests.
bool ArToReflections(const float* ar, int order, float* reflections, float bound = kStabilityBound);

// The model's filter 1/A(z) is stable with margin: every reflection coefficient inside (-0.999, 0.999).
inline bool ArIsStable(const float* ar, int order) {
  return ArToReflections(ar, order, nullptr);
}

}  // namespace velt
