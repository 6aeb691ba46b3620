/*
 * Opens the name index for lu's commands, turning any load failure into a message on standard
 * error and exit status 1. Both public openers go through openOrExit and differ only in the
 * Opening they pass: the default one for runs that read the index many times, and one that does
 * not fault the index in and may use the check record, for a single query. messageFor turns the
 * loader's RebuildReason into the text the user sees.
 */
#include "lu/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ulmaro::lu {

namespace {

// Only the missing and bad-magic messages name the path. A version mismatch shows both numbers, as
// in "v3 doesn't match this build (v4)".
std::string messageFor(const RebuildReason& reason, const std::string& path) {
    using Kind = RebuildReason::Kind;
    switch (reason.kind) {
    case Kind::missing:
        return "No index found at " + path + ". Run `lu scan` to build one.";
    case Kind::corrupt:
        return "Index file is corrupt. Run `lu scan` to rebuild it.";
    case Kind::truncated:
        return "Index file is incomplete (a previous scan may have been interrupted). Run `lu "
               "scan` to rebuild it.";
    case Kind::badMagic:
        return "File at " + path + " is not a valid Ulmaro index.";
    case Kind::tooManyVolumes:
        return "Index references more volumes than this build supports. Run `lu scan` to "
               "rebuild it.";
    case Kind::versionMismatch:
        return "Index format v" + std::to_string(reason.found) + " doesn't match this build (v" +
               std::to_string(reason.expected) + "). Run `lu scan` to rebuild it.";
    }
    // Reached only for a kind the switch does not name, which is then reported as a corrupt index.
    return "Index file is corrupt. Run `lu scan` to rebuild it.";
}

} // namespace

namespace {

std::shared_ptr<const IndexStore> openOrExit(const Invocation& invocation,
                                             const IndexStore::Opening& opening) {
    IndexLoadOutcome outcome = loadIndex(invocation.indexPath, opening);
    if (outcome.isLoaded()) return std::move(outcome.store);
    const std::string message = messageFor(outcome.reason, invocation.indexPath.string()) + "\n";
    // Standard output is flushed before the error is written, so anything already printed appears
    // ahead of the message.
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::exit(1);
}

} // namespace

std::shared_ptr<const IndexStore> openIndexOrExit(const Invocation& invocation) {
    return openOrExit(invocation, IndexStore::Opening{});
}

std::shared_ptr<const IndexStore> openIndexForOneQueryOrExit(const Invocation& invocation) {
    // An empty indexCheckRecord in the invocation means there is no record to consult, so the file
    // is then checked through the small buffer.
    return openOrExit(invocation, IndexStore::Opening{.faultIn = false,
                                                      .checkRecord = invocation.indexCheckRecord});
}

} // namespace ulmaro::lu
