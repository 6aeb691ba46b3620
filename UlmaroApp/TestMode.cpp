/*
 * Reads the test variables from the environment, where an unset or empty variable counts as
 * absent, and appends probe lines to the file ULMARO_TEST_PROBE names. `probe` writes whenever
 * that file is set and, when ULMARO_TEST_PROBE_TIMES is also set, starts every line with the
 * monotonic time; `mark` writes only in that timed case.
 */
#include "UlmaroApp/TestMode.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace ulmaro {
namespace TestMode {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value is treated the same as an unset one.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

} // namespace

void appendLine(const std::filesystem::path& file, const std::string& line) {
    // The file is opened again for each line; if it cannot be opened, the failed stream makes the
    // write do nothing.
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

std::string monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: tv_sec 12 and tv_nsec 345678901 give 12000000 + 345678 = "12345678".
    return std::to_string(std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
}

std::optional<std::string> scanRoot() {
    return variable("ULMARO_TEST_SCAN_ROOT");
}

std::optional<std::size_t> watchBudget() {
    const auto value = variable("ULMARO_TEST_WATCH_BUDGET");
    if (!value) return std::nullopt;
    char* end = nullptr;
    const unsigned long long budget = std::strtoull(value->c_str(), &end, 10);
    // Nothing parsed, or text left after the digits as in "12x", gives no budget.
    if (end == value->c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::size_t>(budget);
}

std::optional<std::filesystem::path> openLog() {
    return variable("ULMARO_TEST_OPEN_LOG");
}

std::optional<std::filesystem::path> probePath() {
    return variable("ULMARO_TEST_PROBE");
}

bool probeTimes() {
    // Read once per process, so a later change to the variable is not seen.
    static const bool asked = variable("ULMARO_TEST_PROBE_TIMES").has_value();
    return asked;
}

void probe(const std::string& line) {
    const auto file = probePath();
    if (!file) return;
    if (!probeTimes()) return appendLine(*file, line);
    // Every line of a write gets the time, so that each still starts with it.
    const std::string stamp = monotonicMicroseconds() + " ";
    std::string stamped = stamp + line;
    // The search resumes at the start of the inserted stamp, which holds only digits and a space,
    // so it moves on to the next break. Example: "a\nb" becomes "T a\nT b", and a trailing break
    // leaves a lone stamp after it.
    for (std::size_t at = stamped.find('\n'); at != std::string::npos;
         at = stamped.find('\n', at + 1))
        stamped.insert(at + 1, stamp);
    appendLine(*file, stamped);
}

void mark(const std::string& line) {
    if (probeTimes()) probe(line);
}

} // namespace TestMode

} // namespace ulmaro
