/*
 * Counts the lower-cased extensions of file names in evenly spaced stretches of records and
 * returns the most frequent, dropping those seen only once.
 */
#include "UlmaroAppKit/Search/CommonExtensions.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "UlmaroKit/Platform/UnicodeText.h"

#include <algorithm>
#include <map>

namespace ulmaro::CommonExtensions {
namespace {

// Longer is a name with a dot in it rather than a type.
constexpr std::size_t longestExtension = 16;

} // namespace

std::vector<std::string> of(const IndexStore& store, std::size_t count) {
    const std::size_t records = store.count();
    // The step is never below the stretch length, so stretches do not overlap: 1000000 records
    // give a step of 15625, while 1000 records give 32 and every record is read.
    const std::size_t step = std::max(stretchLength, records / stretches);
    RecordReader reader(store);
    std::map<std::string, std::size_t, std::less<>> seen;
    for (std::size_t first = 0; first < records; first += step)
        for (std::size_t id = first; id < std::min(records, first + stretchLength); ++id) {
            const FileRecord record = reader.record(std::uint32_t(id));
            if (record.flags.contains(RecordFlags::isDirectory)) continue;
            const std::string_view name = reader.name(record);
            const auto dot = name.rfind('.');
            // Skips names with no dot, a trailing dot, or more than 16 bytes after the last dot;
            // ".bashrc" counts as "bashrc".
            if (dot == std::string_view::npos || dot + 1 == name.size() ||
                name.size() - dot - 1 > longestExtension)
                continue;
            ++seen[UnicodeText::lowercased(name.substr(dot + 1))];
        }
    std::vector<std::pair<std::string, std::size_t>> ordered(seen.begin(), seen.end());
    std::erase_if(ordered, [](const auto& entry) { return entry.second < 2; });
    // The map is sorted by name, so the stable sort by count leaves ties in name order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::min(count, ordered.size()); ++i)
        out.push_back(std::move(ordered[i].first));
    return out;
}

} // namespace ulmaro::CommonExtensions
