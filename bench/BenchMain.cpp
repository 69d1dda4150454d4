// The benchmark runner: Google Benchmark's own, except that a benchmark stopped with
// SkipWithError (its state was not what it claims to measure) makes the whole run fail, so
// `make bench` cannot report a figure of the wrong thing as a success.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class FailureNotingReporter : public benchmark::ConsoleReporter {
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failures_.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only on a terminal, as the library's own console output does.
    FailureNotingReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Color
                                                          : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& failure : reporter.Failures())
        std::fprintf(stderr, "FAILED %s\n", failure.c_str());
    return reporter.Failures().empty() ? 0 : 1;
}
