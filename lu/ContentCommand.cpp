// "lu content [dirs]" builds the document content index; "lu find <text>" searches it.
#include "UlmaroKit/Content/ContentIndexBuilder.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "lu/Commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace ulmaro::lu {
namespace {

// kFindLimit caps how many documents a search collects, kFindListed how many of them are printed,
// and kPreviewCharacters how many graphemes of each preview line are printed.
constexpr std::int64_t kFindLimit = 200;
constexpr std::size_t kFindListed = 10;
constexpr std::size_t kPreviewCharacters = 90;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Joins with single spaces, so {"red", "car"} gives "red car", and no words give an empty text.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

// Always returns 1, the run's failure status, after telling which folder could not be read.
int refuseFolder(const std::string& folder, int error) {
    std::fprintf(stderr, "Cannot read %s: %s. The content index was not changed.\n", folder.c_str(),
                 std::strerror(error));
    return 1;
}

} // namespace

int runContent(const Invocation& invocation) {
    return runContent(invocation, [](const ScanRootIdentity& identity, const std::string& root) {
        return identity.recheck(root);
    });
}

// The roots are all identified before the build and all rechecked after it. The index file is
// written only when every root is still the folder it was, so a failed run leaves the previous
// content index untouched.
int runContent(const Invocation& invocation, const RootRecheck& recheck) {
    const bool defaults = invocation.args.empty();
    std::vector<std::string> folders = invocation.args;
    // Defaults are used only when no folder is given, and only they may be skipped for being
    // missing.
    if (defaults) {
        std::string home = DataLocations::homeDirectory().string();
        folders = {home + "/Documents", home + "/Desktop", home + "/Downloads"};
    }
    std::printf("Reading documents in:\n");
    for (const auto& folder : folders)
        std::printf("  %s\n", folder.c_str());
    std::fflush(stdout);

    // A folder that cannot be read, or is gone by the end, would make the new index lose its
    // documents: the index in place stays. Of the default folders, one that does not exist
    // is simply not there to read.
    struct Root {
        const std::string* given;
        std::string path; // absolute: the builder reads no names relative to the working folder
        ScanRootIdentity identity;
    };
    std::vector<Root> roots;
    for (const auto& folder : folders) {
        std::error_code absoluteError;
        std::filesystem::path absolute = std::filesystem::absolute(folder, absoluteError);
        Root root{
            &folder, absoluteError ? std::string() : absolute.lexically_normal().string(), {}};
        try {
            root.identity = ScanRootIdentity::of(root.path);
        } catch (const std::system_error& error) {
            // Only a missing default folder is skipped; any other error, or a given folder that is
            // missing, refuses the whole run.
            if (defaults && error.code().value() == ENOENT) continue;
            return refuseFolder(folder, error.code().value());
        }
        roots.push_back(std::move(root));
    }
    std::vector<std::string> paths;
    for (const Root& root : roots)
        paths.push_back(root.path);

    std::int64_t start = nowNanoseconds();
    // The callback passed here always answers false, and the build covers only the roots that were
    // identified.
    ContentIndex index = ContentIndexBuilder::build(
        paths, nullptr, [] { return false; }, {}, ContentIndexBuilder::TextBudget::standard);
    std::int64_t elapsed = nowNanoseconds() - start;
    // A root that was removed or replaced while the documents were read would give an index
    // missing its documents, so the first one that fails the recheck ends the run before anything
    // is written.
    for (const Root& root : roots) {
        if (int error = recheck(root.identity, root.path); error != 0)
            return refuseFolder(*root.given, error);
    }

    const auto& path = invocation.contentIndexPath;
    std::error_code ignored;
    // A failure to create the folder is ignored here, because the write just below reports it.
    std::filesystem::create_directories(path.parent_path(), ignored);
    try {
        index.write(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Could not write the content index to %s: %s\n", path.c_str(),
                     error.what());
        return 1;
    }
    struct stat st {};
    // When stat fails, the printed size is 0 rather than an error.
    std::int64_t fileSize = ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;

    // Megabytes here are 1,000,000 bytes, so 2,500,000 bytes of text print as 2.5 MB.
    std::printf("\n  %d documents, %.1f MB of text, built in %.1fs\n",
                static_cast<int>(index.documents().size()),
                static_cast<double>(index.textBytes()) / 1000000.0,
                static_cast<double>(elapsed) / 1000000000.0);
    std::printf("  written to %s (%.1f MB)\n", path.c_str(),
                static_cast<double>(fileSize) / 1000000.0);
    return 0;
}

int runFind(const Invocation& invocation) {
    std::string text = joined(invocation.args);
    ContentIndex index;
    try {
        // Any exception while reading, whether a missing file or an unreadable one, is reported
        // the same way.
        index = ContentIndex::read(invocation.contentIndexPath);
    } catch (const std::exception&) {
        std::fputs("No content index. Run `lu content` first.\n", stderr);
        return 1;
    }
    std::int64_t start = nowNanoseconds();
    ContentIndex::Results results = index.searchAll(text, kFindLimit);
    std::int64_t elapsed = nowNanoseconds() - start;

    // At most 10 of the up to 200 hits are listed, in the order the search returned them.
    for (std::size_t i = 0; i < results.hits.size() && i < kFindListed; ++i) {
        const auto& hit = results.hits[i];
        std::string name = std::filesystem::path(hit.path).filename().string();
        // The preview is cut on grapheme boundaries, so a multi-byte character is never split.
        std::string preview(UnicodeText::graphemePrefix(hit.preview, kPreviewCharacters));
        std::printf("  %s\n      %lld: %s\n", name.c_str(), static_cast<long long>(hit.line),
                    preview.c_str());
    }
    // A "+" follows the count when the search stopped at its limit, as in "200+ documents".
    std::printf("\n%d%s documents contain %s (%.1fms over %d docs)\n",
                static_cast<int>(results.hits.size()), results.truncated ? "+" : "", text.c_str(),
                static_cast<double>(elapsed) / 1000000.0,
                static_cast<int>(index.documents().size()));
    return 0;
}

} // namespace ulmaro::lu
