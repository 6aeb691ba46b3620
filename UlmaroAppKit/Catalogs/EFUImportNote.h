#pragma once

#include "UlmaroKit/Catalogs/EFUImporter.h"

#include <cstdint>
#include <string>

namespace ulmaro {

/// What an EFU import tells beside its success: how many of the list's rows were skipped
/// and why, how many were merged with an item an earlier row listed, and how many files'
/// sizes could not be read. Empty when every row became an item of its own, with its size.
struct EFUImportNote {
    static std::string text(const std::string& listName, const EFUImporter::Summary& summary);
    /// Why a list none of whose rows could be kept was not imported, as the end of
    /// "Couldn’t import “…”: ".
    static std::string nothingImported(const EFUImporter::NothingToImport& refusal);
};

} // namespace ulmaro
