// SPDX-License-Identifier: MIT
// The part of Google Benchmark's interface that bench/calls.cpp uses, for
// builds where Google Benchmark is not at hand (the 32-bit Windows DLL,
// cross-built with mingw-w64; Debian packages the library for the build
// machine only).  Same flags (--benchmark_filter, --benchmark_min_time,
// --benchmark_repetitions, --benchmark_out, --benchmark_out_format=json,
// --benchmark_report_aggregates_only) and the same JSON fields that
// bench/report.py reads, so both builds are reported alike.  Each case
// runs with growing iteration counts until one run lasts min_time; the
// median of the repetitions is reported as the "median" aggregate.
#ifndef ZORVEK32_BENCH_MINI_BENCHMARK_H
#define ZORVEK32_BENCH_MINI_BENCHMARK_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace benchmark {

// Runs registered functions as timed cases and reports the cost per iteration on the console and,
// when asked, as JSON. RegisterBenchmark adds cases to a shared registry, Initialize fills the
// shared options from argv, and RunSpecifiedBenchmarks walks the registry in order of
// registration. Each attempt gets a new State, whose range-for loop both counts the iterations and
// starts and stops the clock. Registration and Initialize must come before RunSpecifiedBenchmarks,
// which reads what they stored.
template <typename T>
inline void DoNotOptimize(T const &value) {
    // The empty assembly takes the value as an input, so the compiler has to compute it even
    // though nothing else uses it.
    __asm__ volatile("" : : "r,m"(value) : "memory");
}
// Tells the compiler that memory may be read here, so stores to reachable buffers in the timed
// body cannot be dropped as dead.
inline void ClobberMemory() { __asm__ volatile("" : : : "memory"); }

class State {
public:
    explicit State(std::int64_t iterations) : max_(iterations) {}
    struct __attribute__((unused)) Value {};  // the loop variable, never read
    struct Iterator {
        State *state;
        std::int64_t left;
        // The argument is ignored; left alone decides. The test that finds left at 0 also reads
        // the clock, so code after the loop is not timed. With max_ at 3 the body runs three times
        // and the fourth test sets stop_. A body that broke out of the loop would leave stop_
        // unset.
        bool operator!=(const Iterator &) {
            if (left > 0) return true;
            state->stop_ = std::chrono::steady_clock::now();
            return false;
        }
        void operator++() { --left; }
        Value operator*() const { return {}; }
    };
    // Range-for calls this once, after any setup written above the loop, so making the input is
    // not timed.
    Iterator begin() {
        start_ = std::chrono::steady_clock::now();
        return {this, max_};
    }
    Iterator end() { return {this, 0}; }
    // The count is fixed before the loop starts, so it equals the passes made once the loop has
    // run to its end.
    std::int64_t iterations() const { return max_; }
    // Takes the total for the whole run, not per pass; the runner divides it by seconds().
    void SetBytesProcessed(std::int64_t bytes) { bytes_ = bytes; }
    void SetItemsProcessed(std::int64_t items) { items_ = items; }
    // Does not leave the case function: the runner looks at error_ after the function returns, and
    // a non-empty text marks the run as failed.
    void SkipWithError(const char *message) { error_ = message; }
    std::map<std::string, double> counters;

    double seconds() const { return std::chrono::duration<double>(stop_ - start_).count(); }
    std::int64_t bytes_ = 0, items_ = 0;
    std::string error_;

private:
    std::int64_t max_;
    std::chrono::steady_clock::time_point start_{}, stop_{};
};

namespace internal {

enum TimeUnit { kNanosecond, kMicrosecond };

class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State &)> fn) : name_(std::move(name)), fn_(std::move(fn)) {}
    // Affects the JSON times only; the console line stays in nanoseconds.
    Benchmark *Unit(TimeUnit unit) {
        unit_ = unit;
        return this;
    }
    Benchmark *UseRealTime() { return this; }  // the only clock here
    std::string name_;
    std::function<void(State &)> fn_;
    TimeUnit unit_ = kNanosecond;
};

// A static local is built on first use, and the inline function shares one list among all sources
// that include the header.
inline std::vector<Benchmark *> &registry() {
    static std::vector<Benchmark *> all;
    return all;
}

struct Options {
    std::string filter = ".", out, format = "json";
    double min_time = 0.5;
    int repetitions = 1;
    bool aggregates_only = false;
};

inline Options &options() {
    static Options o;
    return o;
}

}  // namespace internal

using internal::kMicrosecond;
using internal::kNanosecond;

template <typename Fn>
internal::Benchmark *RegisterBenchmark(const char *name, Fn fn) {
    // Never deleted: the registry holds the pointer until the program ends, and the caller may go
    // on to set the unit through it.
    auto *b = new internal::Benchmark(name, std::function<void(State &)>(fn));
    internal::registry().push_back(b);
    return b;
}

// Takes the --benchmark_* flags off argv.
inline void Initialize(int *argc, char **argv) {
    internal::Options &o = internal::options();
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string a = argv[i];
        // Requires '=' right after the flag, which keeps flags with a common beginning apart:
        // --benchmark_out does not match --benchmark_out_format=json, where the next character is
        // '_'. A flag given without '=' yields null and so stays in argv.
        auto value = [&](const char *flag) -> const char * {
            const std::size_t n = std::strlen(flag);
            return a.compare(0, n, flag) == 0 && a.size() > n && a[n] == '=' ? argv[i] + n + 1 : nullptr;
        };
        const char *v = nullptr;
        if ((v = value("--benchmark_filter"))) o.filter = v;
        else if ((v = value("--benchmark_min_time"))) o.min_time = std::atof(v);
        else if ((v = value("--benchmark_repetitions"))) o.repetitions = std::max(1, std::atoi(v));
        else if ((v = value("--benchmark_out"))) o.out = v;
        else if ((v = value("--benchmark_out_format"))) o.format = v;
        else if ((v = value("--benchmark_report_aggregates_only"))) o.aggregates_only = std::strcmp(v, "true") == 0;
        else argv[kept++] = argv[i];
    }
    *argc = kept;
}

// Expects argv as Initialize left it, with the program name and the arguments it did not take.
inline bool ReportUnrecognizedArguments(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) std::fprintf(stderr, "%s: unrecognized argument '%s'\n", argv[0], argv[i]);
    return argc > 1;
}

inline void RunSpecifiedBenchmarks() {
    const internal::Options &o = internal::options();
    const std::regex filter(o.filter);
    struct Result {
        std::string name;
        double ns_per_iteration, bytes_per_second, items_per_second;
    };
    std::string json;
    // Appends one record, with a comma before all but the first. An aggregate's name gets a suffix
    // such as "_median", while run_name stays plain. Both real_time and cpu_time carry the same
    // steady-clock figure.
    auto add_json = [&json](const std::string &name, const char *type, const char *aggregate, int reps,
                            const Result &r, internal::TimeUnit unit) {
        const double scale = unit == internal::kMicrosecond ? 1e-3 : 1.0;
        char line[1024];
        std::snprintf(line, sizeof line,
                      "%s    {\"name\": \"%s%s%s\", \"run_name\": \"%s\", \"run_type\": \"%s\", "
                      "\"aggregate_name\": \"%s\", \"repetitions\": %d, \"real_time\": %.6g, "
                      "\"cpu_time\": %.6g, \"time_unit\": \"%s\", \"bytes_per_second\": %.6g, "
                      "\"items_per_second\": %.6g}",
                      json.empty() ? "" : ",\n", name.c_str(), *aggregate ? "_" : "", aggregate, name.c_str(),
                      type, aggregate, reps, r.ns_per_iteration * scale, r.ns_per_iteration * scale,
                      unit == internal::kMicrosecond ? "us" : "ns", r.bytes_per_second, r.items_per_second);
        json += line;
    };
    for (internal::Benchmark *b : internal::registry()) {
        if (!std::regex_search(b->name_, filter)) continue;
        std::vector<Result> runs;
        // Each repetition searches for its iteration count afresh from 1, and each attempt calls
        // the whole case function again, setup included.
        for (int rep = 0; rep < o.repetitions; ++rep) {
            std::int64_t n = 1;
            for (;;) {
                State s(n);
                b->fn_(s);
                if (!s.error_.empty()) {
                    std::fprintf(stderr, "%s: %s\n", b->name_.c_str(), s.error_.c_str());
                    break;
                }
                const double t = s.seconds();
                // The cap of 2^40 iterations ends the search for a body too quick to ever reach
                // min_time.
                if (t >= o.min_time || n >= (std::int64_t{1} << 40)) {
                    runs.push_back({b->name_, t * 1e9 / static_cast<double>(n), static_cast<double>(s.bytes_) / t,
                                    static_cast<double>(s.items_) / t});
                    break;
                }
                // Aims 40% beyond min_time, with growth held between 1.5 and 10. With min_time 0.5
                // and 1 ms per pass, n goes 1, 10, 100, then 700 (0.7 / 0.1 = 7), which lasts 0.7
                // s and is kept. The n + 1 below matters at n = 1, where a factor of 1.5 would
                // truncate back to 1.
                const double grow = t > 0 ? std::min(10.0, std::max(1.5, 1.4 * o.min_time / t)) : 10.0;
                n = std::max(n + 1, static_cast<std::int64_t>(static_cast<double>(n) * grow));
            }
        }
        if (runs.empty()) continue;
        for (const Result &r : runs) {
            std::printf("%-48s %14.1f ns %10.3f GB/s\n", r.name.c_str(), r.ns_per_iteration, r.bytes_per_second / 1e9);
            // With a single repetition there is no median record, so the run itself is written
            // even under aggregates_only.
            if (!o.aggregates_only || o.repetitions == 1) add_json(b->name_, "iteration", "", o.repetitions, r, b->unit_);
        }
        if (o.repetitions > 1) {
            std::vector<Result> sorted = runs;
            std::sort(sorted.begin(), sorted.end(),
                      [](const Result &x, const Result &y) { return x.ns_per_iteration < y.ns_per_iteration; });
            // Three runs give index 1, the middle one; four give index 2, the slower of the middle
            // two.
            add_json(b->name_, "aggregate", "median", o.repetitions, sorted[sorted.size() / 2], b->unit_);
        }
    }
    if (!o.out.empty()) {
        if (FILE *f = std::fopen(o.out.c_str(), "w")) {
            const std::time_t now = std::time(nullptr);
            char date[64];
            std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
            std::fprintf(f, "{\n  \"context\": {\"date\": \"%s\", \"harness\": \"mini\"},\n  \"benchmarks\": [\n%s\n  ]\n}\n",
                         date, json.c_str());
            std::fclose(f);
        }
    }
}

inline void Shutdown() {}

}  // namespace benchmark

#endif
