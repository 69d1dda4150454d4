#pragma once

// A benchmark times only the state it names. Each one checks that state before it times (and,
// where play could drift out of it, after): a check that fails stops that benchmark with
// SkipWithError, its message goes to stderr at once, and the run exits non-zero (BenchMain.cpp).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace bench {

/// True when `holds`; otherwise stops the benchmark with `what` and returns false, so the
/// caller returns before (or instead of) timing.
inline bool Require(benchmark::State& state, bool holds, const std::string& what) {
    if (holds) return true;
    std::fprintf(stderr, "benchmark state not as claimed: %s\n", what.c_str());
    std::fflush(stderr);
    if (!state.error_occurred()) state.SkipWithError(what.c_str());
    return false;
}

}  // namespace bench
