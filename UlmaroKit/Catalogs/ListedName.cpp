#include "UlmaroKit/Catalogs/ListedName.h"

namespace ulmaro {

bool ListedName::isValid(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\0\n", 3)) == std::string_view::npos;
}

} // namespace ulmaro
