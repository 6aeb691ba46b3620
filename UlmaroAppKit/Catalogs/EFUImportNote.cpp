/*
 * Writes the sentences that report how an EFU list import went. `reasons` turns the three refusal
 * counts into one clause: with a single kind present it gives a phrase with no number, and with
 * several it gives numbered phrases joined by "; ". `text` puts together an opening with the
 * list's name, the skipped rows, the merged rows and the unreadable sizes, and returns nothing
 * when none happened. `nothingImported` puts a short lead-in in front of the same reasons.
 */
#include "UlmaroAppKit/Catalogs/EFUImportNote.h"

#include "UlmaroKit/Catalogs/ListedName.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <vector>

namespace ulmaro {
namespace {

struct Reason {
    std::int64_t count;
    // As the only reason: of one row, of several; beside others, after the count.
    const char* aloneOne;
    const char* aloneMany;
    const char* countedOne;
    const char* countedMany;
};

std::string reasons(const EFUImporter::Refusals& refused) {
    // These strings are built first and outlive `all`, because each `Reason` only holds `c_str`
    // pointers into them.
    const std::string longName = std::to_string(ListedName::maxBytes) + " bytes";
    const std::string one = "its path holds a name longer than " + longName;
    const std::string many = "their paths hold names longer than " + longName;
    const std::string countedOne = " path holds a name longer than " + longName;
    const std::string countedMany = " paths hold names longer than " + longName;
    const Reason all[] = {
        {refused.paths,
         "its path holds \u201C.\u201D or \u201C..\u201D or isn\u2019t a Windows path",
         "their paths hold \u201C.\u201D or \u201C..\u201D or aren\u2019t Windows paths",
         " path holds \u201C.\u201D or \u201C..\u201D or isn\u2019t a Windows path",
         " paths hold \u201C.\u201D or \u201C..\u201D or aren\u2019t Windows paths"},
        {refused.longNames, one.c_str(), many.c_str(), countedOne.c_str(), countedMany.c_str()},
        {refused.longFields, "it holds a field longer than the longest Windows path",
         "they hold fields longer than the longest Windows path",
         " row holds a field longer than the longest Windows path",
         " rows hold fields longer than the longest Windows path"},
    };
    std::vector<const Reason*> present;
    for (const Reason& reason : all)
        if (reason.count > 0) present.push_back(&reason);
    // With one kind alone the count is left out, e.g. 3 long fields read "they hold fields longer
    // than the longest Windows path". With no kind present at all, the result is empty.
    if (present.size() == 1)
        return present[0]->count == 1 ? present[0]->aloneOne : present[0]->aloneMany;
    std::string text;
    for (const Reason* reason : present) {
        if (!text.empty()) text += "; ";
        // With several kinds each clause carries its count, e.g. "2 paths hold … ; 1 row holds a
        // field longer than the longest Windows path".
        text += std::to_string(reason->count) +
                (reason->count == 1 ? reason->countedOne : reason->countedMany);
    }
    return text;
}

std::string merges(std::int64_t merged) {
    return merged == 1 ? " named a file or folder listed before it, as Windows compares names, "
                         "and was merged with it."
                       : " named files or folders listed before them, as Windows compares "
                         "names, and were merged with them.";
}

// `ofRows`: " of its 10 rows" when the sentence opens the note.
std::string sizes(std::int64_t unreadable, const std::string& ofRows) {
    const bool one = unreadable == 1;
    return std::string(one ? "ize of " : "izes of ") + std::to_string(unreadable) +
           (ofRows.empty() ? (one ? " row" : " rows") : ofRows) +
           (one ? " couldn\u2019t be read, so it counts as 0 bytes."
                : " couldn\u2019t be read, so they count as 0 bytes.");
}

} // namespace

std::string EFUImportNote::text(const std::string& listName, const EFUImporter::Summary& summary) {
    const std::int64_t rows = summary.rows, merged = summary.mergedRows;
    const std::int64_t skipped = summary.refused.total();
    const std::int64_t unreadable = summary.unreadableSizes;
    if (skipped == 0 && merged == 0 && unreadable == 0) return {};
    // The list's name is repaired into valid UTF-8 before it goes into the text.
    const std::string opening = "Imported \u201C" + repairUtf8(listName) + "\u201D";
    const std::string ofRows = " of its " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    std::string text;
    if (skipped > 0) {
        text = opening + ", but skipped " + std::to_string(skipped) + ofRows + ": " +
               reasons(summary.refused) + ".";
        // Merges are counted among the rows that were kept, after the sentence about the skipped
        // ones.
        if (merged > 0) text += " Of the others, " + std::to_string(merged) + merges(merged);
    } else if (merged > 0) {
        // For 10 rows with 2 merged: "Imported “L”: 2 of its 10 rows named files or folders listed
        // before them, …".
        text = opening + ": " + std::to_string(merged) + ofRows + merges(merged);
    }
    if (unreadable == 0) return text;
    // Only a sentence that opens the note names the row total. After an earlier sentence it has
    // already been given.
    if (text.empty()) return opening + ": the s" + sizes(unreadable, ofRows);
    return text + " The s" + sizes(unreadable, "");
}

std::string EFUImportNote::nothingImported(const EFUImporter::NothingToImport& refusal) {
    // With 1 row it reads "its only row was skipped: "; with 4 it reads "all 4 of its rows were
    // skipped: ".
    const std::string opening = refusal.rows() == 1 ? "its only row was skipped: "
                                                    : "all " + std::to_string(refusal.rows()) +
                                                          " of its rows were skipped: ";
    return opening + reasons(refusal.refused()) + ".";
}

} // namespace ulmaro
