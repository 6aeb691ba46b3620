#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace ulmaro {
namespace {

using EFUError = EFUImporter::EFUError;
namespace fs = std::filesystem;

std::span<const unsigned char> bytesOf(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct Row {
    std::int64_t line;
    std::vector<std::string> fields;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(std::string_view csv) {
    std::vector<Row> rows;
    EFUImporter::parseCSV(bytesOf(csv), [&](std::int64_t line, const std::vector<std::string>& f) {
        rows.push_back({line, f});
    });
    return rows;
}

EFUError errorOf(std::string_view csv) {
    try {
        EFUImporter::build(bytesOf(csv));
    } catch (const EFUError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << csv;
    return EFUError::missingFilenameColumn();
}

// Records as "parent:name:flags:size:mtime", in ID order.
std::vector<std::string> describe(const IndexBuilder& b) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < b.records.size(); ++i) {
        const auto& r = b.records[i];
        out.push_back((r.parentID == FileRecord::rootParentID ? std::string("-")
                                                              : std::to_string(r.parentID)) +
                      ":" + b.name(static_cast<std::uint32_t>(i)) + ":" +
                      (r.flags.contains(RecordFlags::isDirectory) ? "d" : "f") + ":" +
                      std::to_string(r.size) + ":" + std::to_string(r.mtime));
    }
    return out;
}

TEST(EFUImporter, ParsesCsvBytes) {
    EXPECT_EQ(rowsOf("\xEF\xBB\xBF"
                     "a,b\r\n\r\n\"x,\"\"y\"\"\nz\",2\nlast\r"),
              (std::vector<Row>{{1, {"a", "b"}}, {3, {"x,\"y\"\nz", "2"}}, {5, {"last"}}}));
    EXPECT_EQ(rowsOf("ab\"c,d\"e\n  \n,\n"),
              (std::vector<Row>{{1, {"abc,de"}}, {2, {"  "}}, {3, {"", ""}}}));
    EXPECT_EQ(rowsOf("a\rb\n\xFF"), (std::vector<Row>{{1, {"a\rb"}}, {2, {"\xEF\xBF\xBD"}}}));
    EXPECT_TRUE(rowsOf("").empty());
    EXPECT_TRUE(rowsOf("\n\n").empty());
    try {
        rowsOf("h\n\n\n\n\n\nx,\"open\nmore\nlines\n");
        FAIL();
    } catch (const EFUError& e) {
        EXPECT_EQ(e, EFUError::malformedRow(7));
    }
}

TEST(EFUImporter, SplitsListedPaths) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"C:\\Users\\ann\\notes.txt", {"C:", "Users", "ann", "notes.txt"}},
        {"C:\\Users\\ann\\", {"C:", "Users", "ann"}},
        {"C:\\\\Users\\\\ann", {"C:", "Users", "ann"}},
        {"\\\\nas\\media\\films\\a.mkv", {"//nas/media", "films", "a.mkv"}},
        {"\\\\nas", {}},
        {"\\\\nas\\", {}},
        {"C:\\a\\..\\b", {}},
        {"C:\\.\\b", {}},
        {"C:\\a/b\\c", {}},
        {"C:\\a\nb", {}},
        {std::string("C:\\a\0b", 6), {}},
        {"\\\\n\nas\\share", {}},
        {"\\\\n/as\\share", {}},
        {"C:\\a\rb", {"C:", "a\rb"}},
        // Windows' own prefixes for paths it takes as they stand.
        {"\\\\?\\C:\\Users\\a.txt", {"C:", "Users", "a.txt"}},
        {"\\\\.\\C:\\x", {"C:", "x"}},
        {"\\\\?\\UNC\\nas\\media\\x", {"//nas/media", "x"}},
        {"\\\\?\\unc\\nas", {}},
        {"\\\\?\\C:\\a\\..\\b", {}},
        {"notes.txt", {"notes.txt"}},
        {"", {}},
    };
    for (const auto& [path, parts] : cases)
        EXPECT_EQ(EFUImporter::components(path), parts) << path;
}

TEST(EFUImporter, ReadsAttributesAndDates) {
    const std::pair<std::string, std::optional<std::uint32_t>> integers[] = {
        {"0x10", 16},
        {"0X10", 16},
        {" 16 ", 16},
        {"48", 48},
        {"0x", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"4294967296", std::nullopt},
        {"0xFFFFFFFF", 4294967295u},
        {"0x1g", std::nullopt}};
    for (const auto& [text, value] : integers)
        EXPECT_EQ(EFUImporter::integer(text), value) << text;

    const std::pair<std::string, std::optional<std::uint32_t>> dates[] = {
        {"132000000000000000", 1555526400u},
        {"2024-03-05T14:07:09Z", 1709647629u},
        {"2024-03-05T14:07:09.250+01:00", 1709644029u},
        {"1700000000", std::nullopt},
        {"116444736000000000", std::nullopt},
        {"116444736010000000", 1u},
        {"159394408960000000", 4294967295u},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-03-05 14:07:09", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : dates)
        EXPECT_EQ(EFUImporter::unixTime(text), value) << text;
}

// A size that is written but is no size counts as 0 bytes and is counted, so that the
// import can say so; an empty one is no size at all, and a folder's own gives way to what
// lies below it.
TEST(EFUImporter, CountsTheSizesItCannotRead) {
    const std::pair<std::string, bool> sizes[] = {
        {"18446744073709551615", false},
        {"18446744073709551616", true},
        {"-5", true},
        {"-0", false},
        {"1e3", true},
        {std::string("1\0", 2), true},
        {"0x10", true},
        {"", false},
        {" +7 ", false},
    };
    for (const auto& [size, unreadable] : sizes) {
        SCOPED_TRACE(size);
        const auto result = EFUImporter::build(
            bytesOf("Filename,Size,Attributes\nC:\\d," + size + ",16\nC:\\d\\f," + size + ",0\n"));
        EXPECT_EQ(result.unreadableSizes, unreadable ? 1 : 0);
        EXPECT_EQ(result.stats.fileCount, 1);
    }
}

TEST(EFUImporter, BuildsTheListedTreeWithFoldersMadeOnce) {
    auto result = EFUImporter::build(bytesOf(" FileName ,Size,Date Modified,ATTRIBUTES,extra\n"
                                             "C:\\a\\b.txt,10,132000000000000000,32\n"
                                             "c:\\A\\c.txt,+7,2024-03-05T14:07:09Z,\n"
                                             "C:\\a,999,132000000000000000,0x10\n"
                                             "C:\\a\\b.txt,-5,,\n"
                                             "C:\\a\\dir\\,12abc,,abc\n"
                                             "C:\\a\\..\\skipped,1,,\n"
                                             "\\\\nas\\share\\f,5,,\n"));
    // b.txt listed again is the same file, with the later row's size and date.
    EXPECT_EQ(describe(result.builder),
              (std::vector<std::string>{"-:C::d:7:0", "0:a:d:7:1555526400", "1:b.txt:f:0:0",
                                        "1:c.txt:f:7:1709647629", "1:dir:f:0:0",
                                        "-://nas/share:d:5:0", "5:f:f:5:0"}));
    for (const auto& r : result.builder.records)
        EXPECT_TRUE(r.flags.contains(RecordFlags::attrsFilled));
    EXPECT_EQ(result.stats.fileCount, 4);
    EXPECT_EQ(result.stats.folderCount, 3);
    EXPECT_EQ(result.stats.totalBytes, 12u);
    EXPECT_EQ(result.mergedRows, 1);
}

// Rows whose paths are refused add nothing, but are counted so that the import can say
// so; a row with an empty name is a blank row, not a refusal.
TEST(EFUImporter, CountsTheRowsItRefuses) {
    auto result = EFUImporter::build(bytesOf("Filename,Size\n"
                                             "C:\\a\\b.txt,1\n"
                                             "C:\\a\\..\\c.txt,1\n"
                                             "/home/ann/d.txt,1\n"
                                             "C:\\.\\e.txt,1\n"
                                             ",5\n"));
    EXPECT_EQ(result.stats.fileCount, 1);
    EXPECT_EQ(result.rows, 4);
    EXPECT_EQ(result.refused, (EFUImporter::Refusals{.paths = 3}));
    EXPECT_EQ(EFUImporter::build(bytesOf("Filename\nC:\\x\n")).refused.total(), 0);

    // A list whose every row is refused is no catalog, and carries its reasons.
    try {
        EFUImporter::build(bytesOf("Filename\nC:\\a\\..\\b\n/home/ann/d.txt\n,\n"));
        ADD_FAILURE() << "a list of refused rows imported";
    } catch (const EFUImporter::NothingToImport& e) {
        EXPECT_EQ(e.rows(), 2);
        EXPECT_EQ(e.refused(), (EFUImporter::Refusals{.paths = 2}));
    }
}

// A name listed twice in one folder is one entry, whatever its case, and each such row is
// counted. A folder made as a parent and then listed is no repeat; a file and a folder of
// one name stay apart.
TEST(EFUImporter, ANameListedTwiceInOneFolderIsOneEntry) {
    auto result = EFUImporter::build(bytesOf("Filename,Size,Attributes\n"
                                             "C:\\a\\b.txt,3,0\n"
                                             "C:\\a\\b.txt,3,0\n"
                                             "c:\\A\\B.TXT,4,0\n"
                                             "C:\\b.txt,1,0\n"
                                             "C:\\a\\b.txt\\inner,2,0\n"
                                             "C:\\a,0,16\n"
                                             "c:\\A,0,16\n"));
    EXPECT_EQ(describe(result.builder),
              (std::vector<std::string>{"-:C::d:7:0", "0:a:d:6:0", "1:b.txt:f:4:0", "0:b.txt:f:1:0",
                                        "1:b.txt:d:2:0", "4:inner:f:2:0"}));
    EXPECT_EQ(result.rows, 7);
    EXPECT_EQ(result.refused.total(), 0);
    EXPECT_EQ(result.mergedRows, 3);
    EXPECT_EQ(result.stats.fileCount, 3);
}

// Names are one entry exactly when NTFS holds them equal: code unit by code unit through
// its upper-case table. A composed and a decomposed accent are two files there, and so are
// the Kelvin sign and "k", which full lower-casing would make one.
TEST(EFUImporter, NamesMeetAsNTFSComparesThem) {
    struct Case {
        const char* what;
        std::string first, second;
        bool one;
    };
    const Case cases[] = {
        {"ASCII case", "b.txt", "B.TXT", true},
        {"accented case", "Caf\xC3\xA9", "CAF\xC3\x89", true},
        {"NFC and NFD", "Caf\xC3\xA9", "Cafe\xCC\x81", false},
        {"Kelvin sign", "k", "\xE2\x84\xAA", false},
        {"dotted capital I", "\xC4\xB0", "i\xCC\x87", false},
        {"final sigma", "\xCF\x83", "\xCF\x82", true},
        {"sharp s", "\xC3\x9F", "SS", false},
        {"past the BMP", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto files = EFUImporter::build(
            bytesOf("Filename,Size\nC:\\" + c.first + ",1\nC:\\" + c.second + ",2\n"));
        EXPECT_EQ(files.stats.fileCount, c.one ? 1 : 2);
        EXPECT_EQ(files.mergedRows, c.one ? 1 : 0);
        EXPECT_EQ(files.stats.totalBytes, c.one ? 2u : 3u);
        const auto folders = EFUImporter::build(
            bytesOf("Filename\nC:\\" + c.first + "\\x\nC:\\" + c.second + "\\y\n"));
        EXPECT_EQ(folders.stats.folderCount, c.one ? 2 : 3);
        ASSERT_EQ(folders.builder.count(), c.one ? 4u : 5u);
        EXPECT_EQ(folders.builder.nameBytes(1), c.first);
    }
}

// A record holds 255 bytes of a name: a longer one is refused whole, never cut (a cut may
// split a character and make two names one).
TEST(EFUImporter, NamesLongerThanARecordHoldsAreRefusedNotCut) {
    std::string cjk85, cjk100a, cjk100b;
    for (int i = 0; i < 85; ++i)
        cjk85 += "\xE6\xBC\xA2"; // 漢, 255 bytes in all
    for (int i = 0; i < 99; ++i)
        cjk100a += "\xE6\xBC\xA2";
    cjk100b = cjk100a + "\xE5\xAD\x97"; // 字
    cjk100a += "\xE6\x96\x87";          // 文
    const auto result = EFUImporter::build(bytesOf("Filename,Size\n"
                                                   "C:\\d\\" +
                                                   cjk100a +
                                                   ",1\n"
                                                   "C:\\d\\" +
                                                   cjk100b +
                                                   ",2\n"
                                                   "C:\\" +
                                                   std::string(256, 'n') +
                                                   "\\inside.txt,4\n"
                                                   "C:\\d\\" +
                                                   cjk85 +
                                                   ",8\n"
                                                   "C:\\d\\" +
                                                   std::string(255, 'n') + ",16\n"));
    EXPECT_EQ(result.rows, 5);
    EXPECT_EQ(result.refused, (EFUImporter::Refusals{.longNames = 3}));
    EXPECT_EQ(result.mergedRows, 0);
    ASSERT_EQ(result.builder.count(), 4u);
    EXPECT_EQ(result.builder.nameBytes(2), cjk85);
    EXPECT_EQ(result.builder.nameBytes(3), std::string(255, 'n'));
    EXPECT_EQ(result.stats.totalBytes, 24u);
}

// A field longer than the longest Windows path (32,767 UTF-16 units) names nothing a list
// holds: its row is refused, and its bytes are not kept. Units count, not bytes.
TEST(EFUImporter, FieldsPastTheLongestWindowsPathAreRefused) {
    auto pathOf = [](std::size_t units) {
        std::string path = "C:";
        while (path.size() + 256 <= units)
            path += "\\" + std::string(254, 'a');
        path += "\\" + std::string(units - path.size() - 1, 'b');
        return path;
    };
    std::string wide = "C:";
    for (int i = 0; i < 235; ++i) { // 20,000 units in 60,000 bytes
        wide += "\\";
        for (int k = 0; k < 85; ++k)
            wide += "\xE6\xBC\xA2";
    }
    std::string deep; // the shape of a one-row list of millions of components
    for (int i = 0; i < 2000000; ++i)
        deep += "a\\";
    const auto result = EFUImporter::build(bytesOf("Filename,Size\n" + pathOf(32767) + ",1\n" +
                                                   pathOf(32768) + ",2\n" + wide + ",4\n" + deep +
                                                   ",8\n" + "\"C:\\" + deep + "\",16\n"));
    EXPECT_EQ(pathOf(32768).size(), 32768u);
    EXPECT_EQ(result.rows, 5);
    EXPECT_EQ(result.refused, (EFUImporter::Refusals{.longFields = 3}));
    EXPECT_EQ(result.stats.totalBytes, 5u);
}

// A first line longer than any header is refused as soon as it passes the limit, without
// reading on; blank lines before the header do not count.
TEST(EFUImporter, AHeaderLongerThanAFewKilobytesIsRefusedAtOnce) {
    test::TempDir dir;
    const fs::path zeros = dir / "zeros.efu";
    {
        std::ofstream out(zeros, std::ios::binary);
        const std::string block(1 << 20, '\0');
        for (int i = 0; i < 16; ++i)
            out << block;
    }
    int chunks = 0;
    try {
        EFUImporter::buildFromFile(zeros, 64 << 10, [&] { ++chunks; });
        ADD_FAILURE() << "a file of zeros imported";
    } catch (const EFUError& e) {
        EXPECT_EQ(e, EFUError::headerTooLong(EFUImporter::maxHeaderBytes));
    }
    EXPECT_EQ(chunks, 0) << "refused within the first piece";

    std::string header = "Filename,";
    header.resize(EFUImporter::maxHeaderBytes, 'x');
    const std::string blank(100000, '\n');
    EXPECT_EQ(EFUImporter::build(bytesOf(blank + header + "\nC:\\a\n")).stats.fileCount, 1);
    EXPECT_EQ(errorOf(blank + header + "y\nC:\\a\n"),
              EFUError::headerTooLong(EFUImporter::maxHeaderBytes));
}

// PowerShell 5 writes UTF-16 with a byte-order mark; such a list reads as its UTF-8 twin.
TEST(EFUImporter, ReadsUTF16ListsWithTheirByteOrderMark) {
    const std::u16string text = u"Filename,Size\r\nC:\\Caf\u00E9\\\U0001F600.txt,5\r\n";
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    for (char16_t unit : text) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    const auto twin = describe(
        EFUImporter::build(bytesOf("Filename,Size\r\nC:\\Caf\xC3\xA9\\\xF0\x9F\x98\x80.txt,5\r\n"))
            .builder);
    EXPECT_EQ(describe(EFUImporter::build(bytesOf(little)).builder), twin);
    EXPECT_EQ(describe(EFUImporter::build(bytesOf(big)).builder), twin);
    // A lone surrogate and a last odd byte are replaced, not dropped.
    std::string lone = "\xFF\xFE";
    for (char c : std::string_view("Filename\nC:\\")) {
        lone += c;
        lone += '\0';
    }
    lone += std::string("\x00\xD8", 2) + "x";
    EXPECT_EQ(describe(EFUImporter::build(bytesOf(lone)).builder),
              (std::vector<std::string>{"-:C::d:0:0", "0:\xEF\xBF\xBD\xEF\xBF\xBD:f:0:0"}));

    // UTF-32's little-endian mark begins with UTF-16's; neither form of it is read as UTF-16,
    // however the bytes arrive.
    test::TempDir dir;
    for (const std::string& mark :
         {std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)}) {
        std::string utf32 = mark;
        for (char c : std::string_view("Filename\nC:\\a\n"))
            utf32 += mark[0] == '\0' ? std::string("\0\0\0", 3) + c : c + std::string("\0\0\0", 3);
        EXPECT_EQ(errorOf(utf32), EFUError::utf32());
        std::ofstream(dir / "32.efu", std::ios::binary | std::ios::trunc) << utf32;
        EXPECT_THROW(EFUImporter::buildFromFile(dir / "32.efu", 1), EFUError);
    }
    // Too short to be UTF-32, a UTF-16 mark and a zero unit are still UTF-16.
    EXPECT_EQ(errorOf(std::string("\xFF\xFE\0", 3)), EFUError::missingFilenameColumn());
}

// A list read from its file in pieces of any size is the list read whole: no piece boundary
// (inside a CR LF, a doubled quote, a byte-order mark or a UTF-16 unit) changes a row.
TEST(EFUImporter, AListReadInPiecesIsTheListReadWhole) {
    test::TempDir dir;
    const std::string lists[] = {
        "\xEF\xBB\xBF"
        "Filename,Size,Attributes\r\n\"C:\\x,\"\"y\"\"\nz\",2,0\r\nC:\\a\rb,3,16\r\n"
        "\r\nC:\\last,4,0\r",
        "Filename\n\"C:\\q\"\"\"\n\"C:\\r\"\n",
        std::string("\xFF\xFE"
                    "F\0i\0l\0e\0n\0a\0m\0e\0\r\0\n\0C\0:\0\\\0=\xD8\x00\xDE",
                    32),
    };
    for (const std::string& list : lists) {
        const fs::path path = dir / "list.efu";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << list;
        const auto whole = EFUImporter::build(bytesOf(list));
        for (std::size_t piece : {1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(piece);
            const auto read = EFUImporter::buildFromFile(path, piece);
            EXPECT_EQ(describe(read.builder), describe(whole.builder));
            EXPECT_EQ(read.rows, whole.rows);
            EXPECT_EQ(read.listHash, whole.listHash);
        }
    }
}

// The list is read with read(2), not mapped: one that shrinks, grows or is rewritten while
// it is read (a stick pulled, a tool writing it on a share) is an error, and this process
// lives on to say so.
TEST(EFUImporter, AListThatChangesWhileItIsReadIsRefused) {
    test::TempDir dir;
    std::string list = "Filename,Size\n";
    for (int i = 0; i < 20000; ++i)
        list += "C:\\folder\\file" + std::to_string(i) + ".txt," + std::to_string(i) + "\n";
    const fs::path path = dir / "list.efu";
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"truncated", [&] { fs::resize_file(path, 1000); }},
        {"grown", [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "C:\\x,1\n"; }},
        {"rewritten",
         [&] {
             std::string other = list;
             other[20] = 'Q';
             std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << list;
        ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        // Times of a rewrite within one clock tick can match; the test's own move apart.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), past, 0);
        int pieces = 0;
        try {
            EFUImporter::buildFromFile(path, 4096, [&] {
                if (++pieces == 1) change();
            });
            ADD_FAILURE() << "a list that changed was imported";
        } catch (const EFUError& e) {
            EXPECT_EQ(e, EFUError::changedWhileRead());
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << list;
    EXPECT_EQ(EFUImporter::buildFromFile(path, 4096).stats.fileCount, 20000);
}

// Sizes of 2^63 and more add up to the largest size, never wrapping to a small one.
TEST(EFUImporter, FolderTotalsHoldAtTheLargestSize) {
    const auto result = EFUImporter::build(bytesOf("Filename,Size\n"
                                                   "C:\\a\\x,9223372036854775808\n"
                                                   "C:\\a\\y,9223372036854775808\n"
                                                   "D:\\z,18446744073709551615\n"
                                                   "D:\\w,1\n"));
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(result.builder.records[0].size, most);
    EXPECT_EQ(result.builder.records[1].size, most);
    EXPECT_EQ(result.stats.totalBytes, most);
}

TEST(EFUImporter, RefusesListsWithoutNamesOrWithShortRows) {
    EXPECT_EQ(errorOf(""), EFUError::missingFilenameColumn());
    EXPECT_EQ(errorOf("\xEF\xBB\xBF"), EFUError::missingFilenameColumn());
    EXPECT_EQ(errorOf("\n\n"), EFUError::missingFilenameColumn());
    EXPECT_EQ(errorOf("Name,Size\nC:\\a,1\n"), EFUError::missingFilenameColumn());
    EXPECT_EQ(errorOf("Size,Filename\n1,C:\\a\n\nonly\n"), EFUError::malformedRow(4));
    EXPECT_EQ(errorOf("Filename\n\"C:\\a\n"), EFUError::malformedRow(2));
    // A quote left open pairs every later quote with the wrong one; the line told is still
    // the one where it opened, whatever follows, a quoted line break before it included.
    std::string list = "Filename,Size\n\"C:\\x\ny\",1\n\"C:\\open,1\n";
    for (int i = 0; i < 1000; ++i)
        list += "\"C:\\f" + std::to_string(i) + "\",\"1\"\n";
    EXPECT_EQ(errorOf(list), EFUError::malformedRow(4));
    EXPECT_EQ(errorOf("Filename\nC:\\a\n\"C:\\b"), EFUError::malformedRow(3));
    auto headerOnly = EFUImporter::build(bytesOf("Filename\n"));
    EXPECT_TRUE(headerOnly.builder.records.empty());
}

} // namespace
} // namespace ulmaro
