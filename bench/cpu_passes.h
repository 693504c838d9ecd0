// Timing of benchmark passes by the process's processor time, as the benchmark library's own rates
// are: on a machine shared with other work, wall time measures the neighbours too.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace rv2k::bench {

struct PassTimes {
  std::int64_t passes = 0;
  double seconds = 0;
};

// Runs `pass` once per benchmark iteration.
template <typename Pass>
PassTimes TimePasses(benchmark::State& state, Pass&& pass) {
  PassTimes t;
  for (auto _ : state) {
    const std::clock_t t0 = std::clock();
    pass();
    t.seconds += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    ++t.passes;
  }
  return t;
}

}  // namespace rv2k::bench
