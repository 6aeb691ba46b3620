/*
 * Checks one listed name and builds its folder-entry key: ASCII names are upper-cased byte by
 * byte, all others go through the per-code-unit table.
 */
#include "UlmaroKit/Catalogs/ListedName.h"

#include "UlmaroKit/Platform/UnicodeText.h"

#include <algorithm>

namespace ulmaro {

bool ListedName::isValid(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 makes the embedded NUL one of the searched bytes.
    return name.find_first_of(std::string_view("/\0\n", 3)) == std::string_view::npos;
}

std::string ListedName::key(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        return out;
    }
    return UnicodeText::upcasedPerCodeUnit(name);
}

} // namespace ulmaro
