#pragma once

#include <string_view>

namespace ulmaro {

/// The one rule for a name below the top of an imported file list: what the importer keeps
/// is exactly what a catalog archive of the list accepts, so that an exported list always
/// imports again. Windows names hold no line feed or NUL; "/" and the dot names would read as
/// paths here.
struct ListedName {
    static bool isValid(std::string_view name);
};

} // namespace ulmaro
