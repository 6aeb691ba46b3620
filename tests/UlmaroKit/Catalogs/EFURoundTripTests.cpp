// An imported list, exported and imported again, is the same catalog for every name a list
// may hold: what the importer keeps, the archive check takes back.

#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <random>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// Views the string's bytes as unsigned chars without copying, so the span is only good while `s`
// lives; `check` passes a `const std::string&` that outlasts the import.
std::span<const unsigned char> listBytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A CSV field that holds `text` as it is.
std::string csvField(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The extra quote goes in before the quote itself, so `a"b` becomes `"a""b"`; commas, line
        // feeds and NUL inside the quotes stay in the one field.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Each check gets its own numbered catalog folder and archive inside one temporary folder.
// `XDG_DATA_HOME` points into that folder while the struct lives.
struct RoundTrip {
    test::TempDir dir;
    // Declared after `dir` because its initialiser reads `dir`; members are destroyed in reverse,
    // so the variable is restored before the folder goes.
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    // Counts checks: the first uses `catalog1`, `LIST1` and `list1.ulmarocatalog`, the second
    // `catalog2`, and so on, so no check overwrites another's files.
    int made = 0;

    // Imports `list` as the application does, exports it, unpacks the export; the catalog
    // that comes back must be the one that went out.
    EFUImporter::Result check(const std::string& list) {
        EFUImporter::Result imported = EFUImporter::build(listBytes(list));
        const fs::path catalog = dir / ("catalog" + std::to_string(++made));
        // One volume whose id matches `info.volumeUUID` below, so the index and its description
        // name the same volume.
        const std::vector<VolumeEntry> volumes{{"efu:1", "", 0, false}};
        IndexWriter::write(imported.builder, volumes, catalog / "index.bin");
        CatalogInfo info;
        info.id = "LIST" + std::to_string(made);
        info.kind = CatalogInfo::Kind::efu;
        info.volumeUUID = "efu:1";
        info.name = "list";
        // The counts come from the import's own stats, so `back.info == info` also checks that
        // they survive the archive.
        info.fileCount = imported.stats.fileCount;
        info.folderCount = imported.stats.folderCount;
        info.totalBytes = imported.stats.totalBytes;
        info.write(catalog / "info.json");

        const fs::path archive = dir / ("list" + std::to_string(made) + ".ulmarocatalog");
        CatalogArchive::exportCatalog(catalog, archive);
        CatalogArchive::Unpacked back;
        // A refused unpack is recorded as a failure but still returns the import, so the caller's
        // own expectations on rows and refusals still run.
        try {
            back = CatalogArchive::unpack(archive, dir / "tmp");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the export is refused: " << e.what();
            return imported;
        }
        EXPECT_EQ(back.info, info);
        const IndexLoadOutcome loaded = loadIndex(back.directory / "index.bin");
        EXPECT_TRUE(loaded.isLoaded());
        // Without a loaded store there is nothing to compare record by record.
        if (!loaded.isLoaded()) return imported;
        const IndexStore& store = *loaded.store;
        EXPECT_EQ(store.count(), imported.builder.count());
        // Runs to the smaller count so that a count mismatch, already reported above, never
        // indexes past either side.
        for (std::uint32_t id = 0; id < std::min(store.count(), imported.builder.count()); ++id) {
            EXPECT_EQ(store[id], imported.builder.records[id]) << id;
            EXPECT_EQ(store.nameBytes(id), imported.builder.nameBytes(id)) << id;
        }
        return imported;
    }
};

// The list as Windows PowerShell 5 writes it: UTF-16, little-endian, with its mark.
std::string utf16(std::string_view utf8) {
    // Expects well-formed UTF-8: the length comes from the lead byte alone and continuation bytes
    // are not checked. That is why the invalid UTF-8 case is never passed through here.
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Below 0x80 one byte, below 0xE0 two, below 0xF0 three, otherwise four.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: `0x3F >> 1 = 0x1F` for two bytes, `0x0F`
        // for three, `0x07` for four.
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        auto unit = [&](char32_t u) {
            // Low byte first, which makes each unit little-endian after the `FF FE` mark.
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            // Above the 16-bit range the code point becomes a surrogate pair: 0x1F600 less 0x10000
            // is 0xF600, giving 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

TEST(EFURoundTrip, HostileNamesAreKeptOnlyWhereTheyComeBack) {
    const std::string accented = [] {
        std::string s;
        // 150 two-byte sequences make 300 bytes.
        for (int i = 0; i < 150; ++i)
            s += "\xC3\xA9"; // 300 bytes: a cut at 255 would split a character
        return s;
    }();
    std::string cjk255;
    // 85 three-byte sequences make exactly 255 bytes, so a 255-byte limit keeps the name whole.
    for (int i = 0; i < 85; ++i)
        cjk255 += "\xE6\xBC\xA2";
    struct Case {
        const char* what;
        std::string path;
        bool kept;
    };
    // `kept` false means the importer must refuse the row; true means it must accept it, and
    // `check` then proves it returns unchanged. The NUL path is built with an explicit length of
    // 10 so the bytes after the NUL are not lost.
    const Case cases[] = {
        {"line feed", "C:\\dir\\a\nb", false},
        {"line feed alone", "C:\\dir\\\n", false},
        {"line feed in the drive", "C:\n\\dir\\a", false},
        {"line feed in the share", "\\\\nas\\sh\nare\\a", false},
        {"carriage return", "C:\\dir\\a\rb", true},
        {"NUL", std::string("C:\\dir\\a\0b", 10), false},
        {"slash", "C:\\dir\\a/b", false},
        {"backslash", "C:\\dir\\a\\b", true},
        {"dots", "C:\\dir\\..", false},
        {"invalid UTF-8", "C:\\dir\\\xFF\xFE\x80", true},
        {"255 bytes", "C:\\dir\\" + std::string(255, 'n'), true},
        {"256 bytes", "C:\\dir\\" + std::string(256, 'n'), false},
        {"255 bytes of CJK", "C:\\dir\\" + cjk255, true},
        {"a character a cut would split", "C:\\dir\\" + accented, false},
        {"tab and spaces", "C:\\dir\\ \t ", true},
        {"network", "\\\\nas\\share\\a", true},
    };
    // One trip for every case; its counter keeps each check's files apart.
    RoundTrip trip;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One ordinary row before the case's row, so two rows are read whether the case is refused
        // or not.
        const std::string list = "Filename,Size\nC:\\dir\\kept.txt,1\n" + csvField(c.path) + ",2\n";
        // UTF-16 holds no invalid UTF-8.
        const bool valid = std::string_view(c.what) != "invalid UTF-8";
        // The invalid UTF-8 case is checked twice in its UTF-8 form instead of once in UTF-16.
        for (const std::string& bytes : {list, valid ? utf16(list) : list}) {
            const auto result = trip.check(bytes);
            EXPECT_EQ(result.rows, 2);
            EXPECT_EQ(result.refused.total(), c.kept ? 0 : 1);
        }
    }
}

// NTFS keeps a composed and a decomposed spelling of one name apart, and so does the
// catalog, there and back; names alike but for case are one entry.
TEST(EFURoundTrip, SpellingsNTFSKeepsApartComeBackApart) {
    RoundTrip trip;
    // Five sizes sum to 31 but `totalBytes` is 30: the case-variant row merges into the first, and
    // the merged entry carries the later row's 4, not the first row's 1. The four files are the
    // five rows less that merge.
    const std::string list = "Filename,Size\n"
                             "C:\\Music\\Caf\xC3\xA9.mp3,1\n"
                             "C:\\Music\\Cafe\xCC\x81.mp3,2\n"
                             "C:\\music\\CAF\xC3\x89.MP3,4\n"
                             "C:\\Caf\xC3\xA9\\a,8\n"
                             "C:\\Cafe\xCC\x81\\b,16\n";
    for (const std::string& bytes : {list, utf16(list)}) {
        const auto result = trip.check(bytes);
        EXPECT_EQ(result.stats.fileCount, 4);
        EXPECT_EQ(result.stats.folderCount, 4);
        EXPECT_EQ(result.mergedRows, 1);
        EXPECT_EQ(result.stats.totalBytes, 30u);
    }
}

// Lists of random rows over the bytes that matter, each list a round trip.
TEST(EFURoundTrip, RandomListsComeBackWhole) {
    // Pieces picked from the names the first test singles out: separators, line breaks, NUL, dots,
    // an invalid byte, a multi-byte sequence, a quote, a comma, a space, a drive and a share
    // prefix.
    const std::string alphabet[] = {
        "a",        "B",  "\\", "/", "\n", "\r",  std::string(1, '\0'), ".", "..", "\xFF",
        "\xC3\xA9", "\"", ",",  " ", "C:", "\\\\"};
    // A fixed seed gives the same twenty lists on every run, so a failure traced by list number
    // can be reproduced.
    std::mt19937 random(71);
    RoundTrip trip;
    for (int list = 0; list < 20; ++list) {
        std::string text = "Filename,Size,Attributes\n";
        for (int row = 0; row < 200; ++row) {
            std::string path;
            // Between 1 and 12 pieces per path.
            const int pieces = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < pieces; ++k)
                path += alphabet[random() % std::size(alphabet)];
            // One row in four gets 250 more bytes, which pushes its last name near or past the
            // 255-byte length the first test draws its line at.
            if (random() % 4 == 0) path += std::string(250, 'x');
            text += csvField(path) + "," + std::to_string(row) + "," +
                    (random() % 3 == 0 ? "16" : "0") + "\n";
        }
        SCOPED_TRACE(list);
        // No counts are checked for these lists; only the round trip's own comparisons judge them.
        trip.check(text);
    }
}

} // namespace
} // namespace ulmaro
