/*
 * Decides which watcher signals call for a rescan, when two catalogs count as the same one, and
 * how errors read to the user. isRelevant ignores changes inside the app's own catalogs folder,
 * whether reported under its literal or its resolved path, with any leading /private ignored, and
 * it also ignores high-churn noise. describe turns known archive, list-import, space and system
 * errors into the ends of sentences and falls back on what().
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinator.h"
#include "UlmaroAppKit/Catalogs/EFUImportNote.h"
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Text/TextFormat.h"
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

namespace ulmaro {
namespace {

// Drops the leading "/private" but keeps the slash, so "/private/var/x" becomes "/var/x" and both
// spellings compare equal.
std::string_view folded(std::string_view path) {
    if (path.starts_with("/private/")) path.remove_prefix(8);
    return path;
}

// A lone "/" is kept, and "/a//" becomes "/a".
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Matches the root itself or a path below it at a component boundary. With the root "/a", "/a/b"
// matches but "/ab" does not.
bool isAtOrUnder(std::string_view path, std::string_view root) {
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

// Resolves links through realpath and returns nullopt when that fails, for example for a path that
// does not exist. The buffer realpath allocates is released by free through the unique_ptr.
std::optional<std::string> realPath(std::string_view path) {
    std::string copy(path);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(copy.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

} // namespace

bool CatalogCoordinator::isRelevant(const FileSystemWatcherSignal& signal,
                                    std::string_view catalogsRoot) {
    // A full-rescan signal always counts, and a history-done signal never does.
    switch (signal.kind()) {
    case FileSystemWatcherSignal::Kind::mustFullRescan:
        return true;
    case FileSystemWatcherSignal::Kind::historyDone:
        return false;
    case FileSystemWatcherSignal::Kind::changedPaths:
        break;
    }
    // The root is compared folded and without trailing slashes, because each path is folded before
    // the test.
    const std::string_view root = withoutTrailingSlashes(folded(catalogsRoot));
    // A data folder reached through a link reports its changes under the real path.
    const std::optional<std::string> real = realPath(catalogsRoot);
    const std::string_view realRoot =
        real ? withoutTrailingSlashes(folded(*real)) : std::string_view{};
    // One path outside both roots that is not noise is enough. A signal whose every path is ours
    // or noise is ignored, and so is one with no paths.
    for (const std::string& path : signal.paths()) {
        const std::string_view candidate = folded(path);
        if (isAtOrUnder(candidate, root)) continue;
        if (real && isAtOrUnder(candidate, realRoot)) continue;
        if (IndexCoordinator::isHighChurnNoise(path)) continue;
        return true;
    }
    return false;
}

// Kind, volume and relative root make up the identity, while names and ids are ignored. A second
// import of the same drive folder therefore meets the existing catalog.
bool CatalogCoordinator::sameIdentity(const CatalogInfo& a, const CatalogInfo& b) {
    return a.kind == b.kind && a.volumeUUID == b.volumeUUID && a.relativeRoot == b.relativeRoot;
}

// Returns a clause that callers place after a colon in their own messages. The specific types are
// tried first, and anything else gives what().
std::string CatalogCoordinator::describe(const std::exception& error) {
    if (const auto* archive = dynamic_cast<const CatalogArchive::ArchiveError*>(&error)) {
        switch (archive->kind()) {
        case CatalogArchive::ArchiveError::Kind::unsupportedFormat:
            return "it was made by a newer version of Ulmaro.";
        case CatalogArchive::ArchiveError::Kind::toolFailed:
            return archive->message().empty() ? "it couldn\u2019t be unzipped."
                                              : archive->message();
        case CatalogArchive::ArchiveError::Kind::notACatalog:
            return "it isn\u2019t an Ulmaro catalog.";
        case CatalogArchive::ArchiveError::Kind::damagedIndex:
            return "its index failed its checksum.";
        case CatalogArchive::ArchiveError::Kind::overInflated:
            return "it would unpack to far more than a catalog holds.";
        }
    }
    if (const auto* efu = dynamic_cast<const EFUImporter::EFUError*>(&error)) {
        switch (efu->kind()) {
        case EFUImporter::EFUError::Kind::missingFilenameColumn:
            return "it has no Filename column.";
        case EFUImporter::EFUError::Kind::malformedRow:
            return "line " + std::to_string(efu->line()) + " can\u2019t be read.";
        case EFUImporter::EFUError::Kind::headerTooLong:
            // For this kind, line() carries the length limit and is shown as a byte count.
            return "its first line is longer than " +
                   formatByteCount(static_cast<std::uint64_t>(efu->line())) +
                   ", so it isn\u2019t a file list.";
        case EFUImporter::EFUError::Kind::changedWhileRead:
            return "it changed while it was being read. Try again once it has stopped "
                   "changing.";
        case EFUImporter::EFUError::Kind::notARegularFile:
            return "it isn\u2019t a regular file.";
        case EFUImporter::EFUError::Kind::utf32:
            return "it\u2019s written in UTF-32, which isn\u2019t supported. Save it as UTF-8 "
                   "or UTF-16.";
        }
    }
    if (dynamic_cast<const CatalogArchive::Stopped*>(&error))
        return "it was stopped before it was finished, and nothing was written.";
    if (const auto* none = dynamic_cast<const EFUImporter::NothingToImport*>(&error))
        return EFUImportNote::nothingImported(*none);
    // The reserve would make a bare "No space left on device" a puzzle with space to spare.
    if (const auto* room = dynamic_cast<const CatalogArchive::NotEnoughSpace*>(&error))
        return "there\u2019s only " + formatByteCount(room->available()) +
               " of free space, and unpacking it needs " + formatByteCount(room->needed()) +
               " (Ulmaro always leaves " + formatByteCount(CatalogArchive::freeSpaceReserve) +
               " free).";
    // The errno's own text, without the failing call's name in front of it.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    return error.what();
}

// A null pointer and an exception not derived from std::exception both give the generic message.
std::string CatalogCoordinator::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
    }
    return "An unknown error occurred.";
}

} // namespace ulmaro
