#pragma once

// The texts a user reads, kept in one reviewed file, tests/fixtures/golden-texts.txt, as the
// views' looks are kept in golden images: a change of wording changes that file, and its diff
// is what the review reads. Each section starts with a line "## <name>", one text per line
// after it (a line break inside a text is written as "\n").
// ULMARO_UPDATE_GOLDENS=1 (scripts/update-goldens) writes the section anew.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ulmaro::test {

inline std::string goldenTextsPath() {
    return ULMARO_FIXTURES_DIR "/golden-texts.txt";
}

/// The file's sections in order, each with its lines.
inline std::vector<std::pair<std::string, std::vector<std::string>>> readGoldenTexts() {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::ifstream in(goldenTextsPath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            sections.push_back({line.substr(3), {}});
        else if (!sections.empty())
            sections.back().second.push_back(line);
    }
    // The blank line that parts a section from the next.
    for (auto& [name, lines] : sections)
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
    return sections;
}

inline std::string goldenTextLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

inline ::testing::AssertionResult matchesGoldenText(const std::string& section,
                                                    const std::vector<std::string>& texts) {
    std::vector<std::string> actual;
    for (const auto& text : texts)
        actual.push_back(goldenTextLine(text));
    auto sections = readGoldenTexts();
    auto found = sections.end();
    for (auto it = sections.begin(); it != sections.end(); ++it)
        if (it->first == section) found = it;

    if (const char* update = std::getenv("ULMARO_UPDATE_GOLDENS"); update && *update == '1') {
        if (found == sections.end())
            sections.push_back({section, actual});
        else
            found->second = actual;
        std::ofstream out(goldenTextsPath(), std::ios::trunc);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            out << (i ? "\n" : "") << "## " << sections[i].first << '\n';
            for (const auto& line : sections[i].second)
                out << line << '\n';
        }
        return out ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "cannot write " << goldenTextsPath();
    }

    if (found == sections.end())
        return ::testing::AssertionFailure()
               << "no section \"" << section << "\" in " << goldenTextsPath()
               << " (scripts/update-goldens writes it)";
    const auto& expected = found->second;
    std::ostringstream diff;
    const std::size_t n = std::max(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string* e = i < expected.size() ? &expected[i] : nullptr;
        const std::string* a = i < actual.size() ? &actual[i] : nullptr;
        if (e && a && *e == *a) continue;
        diff << "  line " << i + 1 << ": golden " << (e ? "\"" + *e + "\"" : "(none)") << ", now "
             << (a ? "\"" + *a + "\"" : "(none)") << '\n';
    }
    if (diff.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "section \"" << section << "\" of " << goldenTextsPath()
           << " differs (scripts/update-goldens writes it anew; review the diff):\n"
           << diff.str();
}

} // namespace ulmaro::test
