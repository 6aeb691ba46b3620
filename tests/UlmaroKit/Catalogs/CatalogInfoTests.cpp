/*
 * Tests reading and writing `CatalogInfo` as a JSON file. These cover a full round trip, sorted
 * one-key-per-line output, absent optionals, dates kept to whole seconds, the format version being
 * checked before other keys, every other failure reporting `unreadableInfo`, a failed write
 * leaving the old file in place, and the kind and path helpers. `fileWith` makes a valid file that
 * differs from a good one by a single key, so each failure case isolates one field. `errorReading`
 * turns a thrown `CatalogError` into its kind.
 */
#include "UlmaroKit/Catalogs/CatalogError.h"
#include "UlmaroKit/Catalogs/CatalogInfo.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ulmaro {
namespace {

using namespace std::chrono;
using test::TempDir;

// Binary mode keeps the bytes exactly as given, with no newline translation.
void writeText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds a UTC time point from civil fields with `sys_days`; no time zone is applied.
CatalogInfo::Date at(int y, unsigned m, unsigned d, int h, int mi, int s) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Every optional is filled, some at edge values: totalBytes at the uint64 maximum, rootRecordID at
// the uint32 maximum, a date one second before the Unix epoch, and a non-ASCII name.
CatalogInfo fullRecord() {
    CatalogInfo info;
    info.id = "0F3C-11";
    info.kind = CatalogInfo::Kind::folder;
    info.volumeUUID = "A1B2";
    info.relativeRoot = "2020/May";
    info.name = "Photos — May";
    info.lastMountPath = "/media/ann/Photos";
    info.capacityBytes = 500'000'000'000;
    info.freeBytes = 12;
    info.fileCount = 40;
    info.folderCount = 3;
    info.totalBytes = 18'446'744'073'709'551'615ull;
    info.rootRecordID = 4'294'967'295u;
    info.lastConnected = at(2024, 5, 1, 12, 0, 0);
    info.lastCatalogued = at(1969, 12, 31, 23, 59, 59);
    return info;
}

// A complete, valid file with one field replaced (or removed when `value` is null).
std::string fileWith(const char* key, const nlohmann::json* value) {
    // The base file reads successfully with formatVersion 1, and all optionals are absent.
    nlohmann::json j = {{"formatVersion", 1},    {"id", "x"},          {"kind", "drive"},
                        {"volumeUUID", "u"},     {"relativeRoot", ""}, {"name", "n"},
                        {"lastMountPath", "/m"}, {"fileCount", 1},     {"folderCount", 2},
                        {"totalBytes", 3}};
    if (key != nullptr) {
        if (value != nullptr)
            j[key] = *value;
        else
            j.erase(key);
    }
    return j.dump();
}

// `found` receives the version carried by the error; it is 2 in the format test.
CatalogError::Kind errorReading(const std::filesystem::path& p, std::int64_t* found = nullptr) {
    try {
        CatalogInfo::read(p);
    } catch (const CatalogError& e) {
        if (found != nullptr) *found = e.found();
        return e.kind();
    }
    // A successful read is recorded as a test failure, and the returned kind is only a
    // placeholder.
    ADD_FAILURE() << "read succeeded";
    return CatalogError::Kind::damagedIndex;
}

TEST(CatalogInfo, RoundTripsEveryFieldThroughASortedPrettyFile) {
    TempDir dir;
    // Write must create the missing parent folders.
    auto path = dir / "new" / "folder" / "info.json"; // the folder does not exist yet
    CatalogInfo info = fullRecord();
    info.write(path);
    EXPECT_EQ(CatalogInfo::read(path), info);

    std::string text = readText(path);
    const char* order[] = {"capacityBytes", "fileCount",      "folderCount",
                           "formatVersion", "freeBytes",      "id",
                           "kind",          "lastCatalogued", "lastConnected",
                           "lastMountPath", "name",           "relativeRoot",
                           "rootRecordID",  "totalBytes",     "volumeUUID"};
    // Each key must be found after the previous one, which checks that keys come out in byte
    // order.
    std::size_t last = 0;
    for (const char* key : order) {
        std::size_t at = text.find('"' + std::string(key) + '"');
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(text.find("\"lastCatalogued\": \"1969-12-31T23:59:59Z\""), std::string::npos);
    EXPECT_NE(text.find("\"kind\": \"folder\""), std::string::npos);
    // Fifteen keys between an opening and a closing brace line, each line ending in a newline,
    // make 17.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17); // one key per line
    // No temporary file named after the target with ".tmp" remains once write returns.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(CatalogInfo, LeavesOutAbsentOptionalsAndDropsUnknownKeys) {
    TempDir dir;
    CatalogInfo info;
    info.id = "c";
    info.kind = CatalogInfo::Kind::efu;
    info.write(dir / "info.json");
    std::string text = readText(dir / "info.json");
    // Unset optionals are left out entirely rather than written as null.
    for (const char* key :
         {"capacityBytes", "freeBytes", "rootRecordID", "lastConnected", "lastCatalogued", "null"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    EXPECT_EQ(CatalogInfo::read(dir / "info.json"), info);

    // The valid base file gets an unknown key added and capacityBytes set to an explicit null.
    nlohmann::json j = nlohmann::json::parse(fileWith(nullptr, nullptr));
    j["futureKey"] = {1, 2};
    j["capacityBytes"] = nullptr; // null counts as absent
    writeText(dir / "extra.json", j.dump());
    CatalogInfo read = CatalogInfo::read(dir / "extra.json");
    EXPECT_FALSE(read.capacityBytes.has_value());
    // Rewriting a read record drops the unknown key it was read with.
    read.write(dir / "extra.json");
    EXPECT_EQ(readText(dir / "extra.json").find("futureKey"), std::string::npos);
}

TEST(CatalogInfo, DatesKeepWholeSecondsOnly) {
    TempDir dir;
    CatalogInfo info;
    // The 750 ms are dropped on write, so the record read back differs from the original. The
    // seconds stay at 15 and are not rounded up.
    info.lastCatalogued = at(2024, 2, 29, 8, 30, 15) + milliseconds(750);
    info.write(dir / "info.json");
    CatalogInfo read = CatalogInfo::read(dir / "info.json");
    EXPECT_NE(read, info);
    EXPECT_EQ(read.lastCatalogued, at(2024, 2, 29, 8, 30, 15));

    struct Case {
        const char* text;
        std::optional<CatalogInfo::Date> expected;
    } cases[] = {
        {"2024-02-29T08:30:15Z", at(2024, 2, 29, 8, 30, 15)},
        {"2024-02-29T10:30:15+02:00", at(2024, 2, 29, 8, 30, 15)},
        {"2024-02-29T00:00:00-01:30", at(2024, 2, 29, 1, 30, 0)},
        {"2024-02-29T08:30:15.5Z", std::nullopt},
        {"2023-02-29T08:30:15Z", std::nullopt},
        {"2024-02-29 08:30:15Z", std::nullopt},
        {"2024-02-29T08:30:15", std::nullopt},
        {"2024-02-29T24:00:00Z", std::nullopt},
        {"2024-02-29T08:30:15+0200", std::nullopt},
        {"2024-02-29", std::nullopt},
        {"9999-01-01T00:00:00Z", std::nullopt}, // beyond what the clock can hold
    };
    // Offsets convert to UTC: 10:30:15+02:00 becomes 08:30:15, and 00:00:00-01:30 becomes
    // 01:30:00. Fractions, impossible dates, a space separator, a missing zone, hour 24, an offset
    // without a colon, a date alone and a year past the clock's range all give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(CatalogInfo::parseDate(c.text), c.expected) << c.text;
}

TEST(CatalogInfo, FormatVersionDecidesFirst) {
    TempDir dir;
    auto path = dir / "info.json";
    std::int64_t found = 0;
    // A kind of 7 is invalid, yet the error is still the unsupported version, so the version is
    // checked before the other keys.
    writeText(path, R"({"formatVersion": 2, "kind": 7})"); // the rest would not decode
    EXPECT_EQ(errorReading(path, &found), CatalogError::Kind::unsupportedFormat);
    EXPECT_EQ(found, 2);
    // Errors compare equal only when the kind and the found version both match.
    EXPECT_EQ(CatalogError::unsupportedFormat(2), CatalogError::unsupportedFormat(2));
    EXPECT_NE(CatalogError::unsupportedFormat(2), CatalogError::unsupportedFormat(3));

    // Version 0 reads and is kept as 0 when rewritten.
    nlohmann::json zero = 0;
    writeText(path, fileWith("formatVersion", &zero));
    CatalogInfo old = CatalogInfo::read(path);
    EXPECT_EQ(old.formatVersion, 0);
    old.write(path);
    EXPECT_EQ(CatalogInfo::read(path).formatVersion, 0);
}

TEST(CatalogInfo, EveryOtherFailureIsUnreadable) {
    TempDir dir;
    auto path = dir / "info.json";
    // Each value is wrong for the key it is paired with below. 4294967296 is one past the uint32
    // maximum, and the uint64 maximum is refused for a count.
    nlohmann::json text = "1", fraction = 1.5, capital = "Drive", negative = -1,
                   tooBig = 4294967296ull, huge = 18446744073709551615ull,
                   badDate = "2024-01-01T00:00:00.000Z", number = 5,
                   longName = std::string(CatalogInfo::maxNameBytes + 1, 'n'),
                   hugeName = std::string(100000, 'n');
    struct Case {
        const char* key;
        const nlohmann::json* value;
    } cases[] = {
        {"formatVersion", nullptr},
        {"formatVersion", &text},
        {"formatVersion", &fraction},
        {"formatVersion", &huge},
        {"kind", &capital},
        {"id", nullptr},
        {"id", &number},
        {"totalBytes", &negative},
        {"rootRecordID", &tooBig},
        {"fileCount", &huge},
        {"lastCatalogued", &badDate},
        {"lastConnected", &number},
        {"folderCount", &fraction},
        {"name", &longName}, // a name is a file name at most
        {"name", &hugeName},
    };
    // Each case replaces or removes a single key of an otherwise valid file.
    for (const auto& c : cases) {
        writeText(path, fileWith(c.key, c.value));
        EXPECT_EQ(errorReading(path), CatalogError::Kind::unreadableInfo)
            << c.key << " " << (c.value ? c.value->dump() : "missing");
    }
    // Empty text, non-JSON text, a top-level array, a cut-off object and a top-level string are
    // all refused.
    for (std::string bad : {"", "not json", "[1]", "{\"formatVersion\": 1", "\"x\""}) {
        writeText(path, bad);
        EXPECT_EQ(errorReading(path), CatalogError::Kind::unreadableInfo) << bad;
    }
    writeText(path, fileWith(nullptr, nullptr));
    std::string invalidUtf8 = readText(path);
    // The name "n" is replaced by the single byte 0xFF, which is invalid UTF-8.
    invalidUtf8.replace(invalidUtf8.find("\"n\""), 3, "\"\xff\"");
    writeText(path, invalidUtf8);
    EXPECT_EQ(errorReading(path), CatalogError::Kind::unreadableInfo);
    // A missing file and a directory path also report `unreadableInfo`.
    EXPECT_EQ(errorReading(dir / "missing.json"), CatalogError::Kind::unreadableInfo);
    EXPECT_EQ(errorReading(dir.path()), CatalogError::Kind::unreadableInfo);

    // 255 bytes, in characters of two bytes and one, still reads.
    const nlohmann::json longest = std::string(127, 'n') + std::string(64, 'x') + [] {
        // 127 + 64 + 32 × 2 = 255 bytes.
        std::string s;
        for (int i = 0; i < 32; ++i)
            s += "\xC3\xA9";
        return s;
    }();
    writeText(path, fileWith("name", &longest));
    // The name comes back at exactly maxNameBytes, so the limit counts bytes and the longest name
    // is not cut.
    EXPECT_EQ(CatalogInfo::read(path).name.size(), CatalogInfo::maxNameBytes);
}

TEST(CatalogInfo, WriteFailureLeavesThePreviousFile) {
    TempDir dir;
    CatalogInfo info = fullRecord();
    info.write(dir / "info.json");
    CatalogInfo changed = info;
    changed.name = "bad \xff name"; // JSON cannot hold these bytes
    EXPECT_ANY_THROW(changed.write(dir / "info.json"));
    // After the throw, the earlier file still reads back unchanged.
    EXPECT_EQ(CatalogInfo::read(dir / "info.json"), info);

    // The target's parent path is a regular file, so creating the folder fails with
    // `std::system_error`.
    writeText(dir / "file", "");
    EXPECT_THROW(info.write(dir / "file" / "info.json"), std::system_error);
}

TEST(CatalogInfo, KindsAndJoining) {
    // Raw kind values match case-sensitively.
    EXPECT_EQ(CatalogInfo::kindFromRawValue("efu"), CatalogInfo::Kind::efu);
    EXPECT_EQ(CatalogInfo::kindFromRawValue("Drive"), std::nullopt);
    EXPECT_EQ(CatalogInfo::rawValue(CatalogInfo::Kind::folder), "folder");

    // A "/" base gains no extra slash, and an empty relative root returns the base unchanged.
    EXPECT_EQ(CatalogInfo::join("/", "Users/ann"), "/Users/ann");
    EXPECT_EQ(CatalogInfo::join("/Volumes/Photos", ""), "/Volumes/Photos");
    EXPECT_EQ(CatalogInfo::join("/Volumes/Photos", "2020/May"), "/Volumes/Photos/2020/May");
    CatalogInfo info;
    info.lastMountPath = "/media/x/";
    info.relativeRoot = "a";
    EXPECT_EQ(info.rootPath(), "/media/x//a"); // nothing is normalised
}

} // namespace
} // namespace ulmaro
