#pragma once

#include "UlmaroKit/Catalogs/EFUImporter.h"

#include <cstdint>
#include <string>

namespace ulmaro {

/// What an EFU import tells beside its success: how many of the list's rows were skipped
/// and why, and how many were merged with an item an earlier row listed. Empty when every
/// row became an item of its own.
struct EFUImportNote {
    static std::string text(const std::string& listName, std::int64_t rows,
                            const EFUImporter::Refusals& refused, std::int64_t merged);
};

} // namespace ulmaro
