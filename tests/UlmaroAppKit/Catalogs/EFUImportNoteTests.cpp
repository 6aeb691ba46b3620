/*
 * Checks the exact note that EFUImportNote writes from an EFU import's summary. It covers each
 * refusal reason (unusable paths, names over 255 bytes, fields longer than any Windows path), rows
 * merged with earlier ones by Windows name comparison, and sizes that couldn't be read. It also
 * covers the text for a list none of whose rows was kept. Each case fills an EFUImporter summary
 * or refusal and compares the whole sentence, which pins down its singular or plural wording and
 * the order in which the parts are joined.
 */
#include "UlmaroAppKit/Catalogs/EFUImportNote.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Refusals = EFUImporter::Refusals;

TEST(EFUImportNote, SaysWhatWasSkippedAndWhatWasMerged) {
    struct Case {
        std::int64_t rows;
        Refusals refused;
        std::int64_t merged;
        std::string text;
        // This comes last with a default of 0, so only the cases about unreadable sizes need to
        // give it.
        std::int64_t unreadableSizes = 0;
    };
    // The first case has nothing refused, merged or unreadable, so it gets an empty note. Where
    // several reasons apply, as with 2 + 1 + 3 = 6 skipped of 9, they are joined by semicolons in
    // the order paths, names, fields. Merged rows are counted among the rows not skipped.
    const Case cases[] = {
        {4, {}, 0, ""},
        {1,
         {.paths = 1},
         0,
         "Imported \u201CL\u201D, but skipped 1 of its 1 row: its path holds \u201C.\u201D or "
         "\u201C..\u201D or isn\u2019t a Windows path."},
        {9,
         {.longNames = 2},
         0,
         "Imported \u201CL\u201D, but skipped 2 of its 9 rows: their paths hold names longer "
         "than 255 bytes."},
        {9,
         {.longFields = 1},
         0,
         "Imported \u201CL\u201D, but skipped 1 of its 9 rows: it holds a field longer than the "
         "longest Windows path."},
        {9,
         {.paths = 2, .longNames = 1, .longFields = 3},
         0,
         "Imported \u201CL\u201D, but skipped 6 of its 9 rows: 2 paths hold \u201C.\u201D or "
         "\u201C..\u201D or aren\u2019t Windows paths; 1 path holds a name longer than 255 "
         "bytes; 3 rows hold fields longer than the longest Windows path."},
        {10,
         {},
         2,
         "Imported \u201CL\u201D: 2 of its 10 rows named files or folders listed before them, as "
         "Windows compares names, and were merged with them."},
        {10,
         {.longNames = 1},
         1,
         "Imported \u201CL\u201D, but skipped 1 of its 10 rows: its path holds a name longer "
         "than 255 bytes. Of the others, 1 named a file or folder listed before it, as Windows "
         "compares names, and was merged with it."},
        {10,
         {},
         0,
         "Imported \u201CL\u201D: the sizes of 3 of its 10 rows couldn\u2019t be read, so they "
         "count as 0 bytes.",
         3},
        {10,
         {.paths = 1},
         0,
         "Imported \u201CL\u201D, but skipped 1 of its 10 rows: its path holds \u201C.\u201D or "
         "\u201C..\u201D or isn\u2019t a Windows path. The size of 1 row couldn\u2019t be read, "
         "so it counts as 0 bytes.",
         1},
    };
    for (const Case& c : cases) {
        EFUImporter::Summary summary;
        summary.rows = c.rows;
        summary.refused = c.refused;
        summary.mergedRows = c.merged;
        summary.unreadableSizes = c.unreadableSizes;
        // The catalog name "L" is quoted in each note. The summary's counts alone decide the rest
        // of the text.
        EXPECT_EQ(EFUImportNote::text("L", summary), c.text);
    }
}

// A list none of whose rows could be kept is refused with the reasons, in the words of the
// note.
TEST(EFUImportNote, SaysWhyNothingOfAListWasKept) {
    // A one-row list reads "its only row", not "1 of its 1 row" as in the import note.
    EXPECT_EQ(EFUImportNote::nothingImported(EFUImporter::NothingToImport(1, {.paths = 1})),
              "its only row was skipped: its path holds \u201C.\u201D or \u201C..\u201D or "
              "isn\u2019t a Windows path.");
    // The reasons add up to the row count here (1 + 2 = 3), so the text says "all 3 of its rows".
    EXPECT_EQ(EFUImportNote::nothingImported(
                  EFUImporter::NothingToImport(3, {.longNames = 1, .longFields = 2})),
              "all 3 of its rows were skipped: 1 path holds a name longer than 255 bytes; 2 rows "
              "hold fields longer than the longest Windows path.");
}

} // namespace
} // namespace ulmaro
