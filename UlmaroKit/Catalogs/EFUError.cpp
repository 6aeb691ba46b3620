/*
 * Gives each EFU error kind a fixed message; the line or byte limit that an error carries is not
 * put into the text.
 */
#include "UlmaroKit/Catalogs/EFUError.h"

namespace ulmaro {

const char* EFUError::what() const noexcept {
    switch (kind_) {
    case Kind::malformedRow:
        return "malformed EFU row";
    case Kind::missingFilenameColumn:
        return "EFU list has no filename column";
    case Kind::headerTooLong:
        return "EFU list's first line is too long for a header";
    case Kind::changedWhileRead:
        return "EFU list changed while it was read";
    case Kind::notARegularFile:
        return "EFU list is not a regular file";
    case Kind::utf32:
        return "EFU list is in UTF-32";
    }
    // Reached only for a value outside the listed kinds.
    return "EFU list error";
}

} // namespace ulmaro
