#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ulmaro {

/// The one rule for a name below the top of an imported file list: what the importer keeps
/// is exactly what a catalog archive of the list accepts, so that an exported list always
/// imports again. Windows names hold no line feed or NUL; "/" and the dot names would read as
/// paths here.
struct ListedName {
    /// The longest name a record holds, in bytes. A longer name is refused, never cut: a cut
    /// may split a character and make two names one.
    static constexpr std::size_t maxBytes = 255;

    static bool isValid(std::string_view name);

    /// Two names are one entry of a folder when their keys are equal: equal as NTFS compares
    /// them, code unit by code unit through its upper-case table. Case folds; spellings that
    /// differ in normal form (a composed and a decomposed accent) stay apart, as they do there.
    static std::string key(std::string_view name);
};

} // namespace ulmaro
