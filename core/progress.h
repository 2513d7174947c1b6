// Progress reporting and Break for long work.
//
// A tool reports once per block through a Progress with the fraction done (0..1) and stops when the
// answer is Flow::Stop (the user's Break). A chain of steps hands each step a ProgressShare so that
// the steps together drive one bar. Reporting never allocates.
#pragma once

#include <functional>

namespace velt {

enum class Flow { Continue, Stop };

class Progress {
 public:
  virtual ~Progress() = default;
  virtual Flow Report(double fraction) = 0;
};

// Reports nothing and never stops.
class NoProgress final : public Progress {
 public:
  Flow Report(double) override { return Flow::Continue; }
};

// Maps a step's 0..1 onto [begin, begin + share) of a parent's bar.
class ProgressShare final : public Progress {
 public:
  ProgressShare(Progress& parent, double begin, double share)
      : parent_(parent), begin_(begin), share_(share) {}
  Flow Report(double fraction) override { return parent_.Report(begin_ + share_ * fraction); }

 private:
  Progress& parent_;
  double begin_;
  double share_;
};

// Adapts a callable; handy in tests.
class ProgressFunction final : public Progress {
 public:
  explicit ProgressFunction(std::function<Flow(double)> fn) : fn_(std::move(fn)) {}
  Flow Report(double fraction) override { return fn_(fraction); }

 private:
  std::function<Flow(double)> fn_;
};

}  // namespace velt
