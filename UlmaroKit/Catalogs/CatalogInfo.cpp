/*
 * Reads and writes a catalog's JSON description. `read` maps the file under a size cap, parses it,
 * checks `formatVersion` before anything else, and then decodes the fields; any failure becomes
 * `unreadableInfo`, and a newer version becomes `unsupportedFormat`. `write` builds the same keys
 * from the fields, pretty-prints them with a trailing newline, and replaces the file atomically.
 * Dates are stored as ISO-8601 text through `formatDate` and `parseDate`, and kinds as their names
 * through `rawValue` and `kindFromRawValue`.
 */
#include "UlmaroKit/Catalogs/CatalogInfo.h"

#include "UlmaroKit/Catalogs/CatalogError.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/MappedFile.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace ulmaro {
namespace {

using nlohmann::json;
namespace chr = std::chrono;

// An info file is a few hundred bytes; anything this large is not one.
constexpr std::uint64_t maxInfoFileSize = 16 * 1024 * 1024;

// The order must follow the Kind enumerators, because both conversions index this array by the
// enum's value: kind 0 is "drive".
constexpr std::string_view kindNames[] = {"drive", "folder", "efu"};

// Any decoding failure below becomes `unreadableInfo`; the reason is not passed on.
struct Unreadable {};

// A missing key and a key set to null are treated the same. An optional field written as null
// reads back as empty, and a required one fails.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) throw Unreadable{};
    return *value;
}

// An unsigned JSON number above INT64_MAX, such as 2^63, is refused rather than wrapped. Floats,
// strings and other types also throw.
std::int64_t toInt64(const json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw Unreadable{};
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw Unreadable{};
}

// A negative integer is refused, so -1 never becomes 2^64-1. Floats fail here too.
std::uint64_t toUInt64(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < 0) throw Unreadable{};
        return static_cast<std::uint64_t>(v);
    }
    throw Unreadable{};
}

std::string toString(const json& value) {
    if (!value.is_string()) throw Unreadable{};
    return value.get<std::string>();
}

CatalogInfo::Date toDate(const json& value) {
    auto date = CatalogInfo::parseDate(toString(value));
    if (!date) throw Unreadable{};
    return *date;
}

// Only absence gives nullopt. A present but malformed value throws from `convert` and fails the
// whole read.
template <typename T, typename F>
std::optional<T> optionalField(const json& object, const char* key, F convert) {
    const json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    return convert(*value);
}

// Fields are decoded in order, and the first bad one throws Unreadable. The counts are taken as
// stored and not checked against anything.
CatalogInfo decode(const json& object, std::int64_t formatVersion) {
    CatalogInfo info;
    info.formatVersion = formatVersion;
    info.id = toString(required(object, "id"));
    auto kind = CatalogInfo::kindFromRawValue(toString(required(object, "kind")));
    if (!kind) throw Unreadable{};
    info.kind = *kind;
    info.volumeUUID = toString(required(object, "volumeUUID"));
    info.relativeRoot = toString(required(object, "relativeRoot"));
    info.name = toString(required(object, "name"));
    // A name longer than `maxNameBytes` makes the info unreadable; it is not truncated.
    if (info.name.size() > CatalogInfo::maxNameBytes) throw Unreadable{};
    info.lastMountPath = toString(required(object, "lastMountPath"));
    info.capacityBytes = optionalField<std::int64_t>(object, "capacityBytes", toInt64);
    info.freeBytes = optionalField<std::int64_t>(object, "freeBytes", toInt64);
    info.fileCount = toInt64(required(object, "fileCount"));
    info.folderCount = toInt64(required(object, "folderCount"));
    info.totalBytes = toUInt64(required(object, "totalBytes"));
    // The ID must fit 32 bits: 4294967296 is refused.
    info.rootRecordID = optionalField<std::uint32_t>(object, "rootRecordID", [](const json& v) {
        std::uint64_t id = toUInt64(v);
        if (id > std::numeric_limits<std::uint32_t>::max()) throw Unreadable{};
        return static_cast<std::uint32_t>(id);
    });
    info.lastConnected = optionalField<CatalogInfo::Date>(object, "lastConnected", toDate);
    info.lastCatalogued = optionalField<CatalogInfo::Date>(object, "lastCatalogued", toDate);
    return info;
}

// Reads exactly `width` decimal digits.
bool digits(std::string_view text, std::size_t at, std::size_t width, int& out) {
    // Fails if the digits would run past the end or any character is not 0-9. For example, "20x4"
    // with width 4 stops at 'x'. `out` may be partly written on failure.
    if (at + width > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

} // namespace

// There is no range check, so `kind` must be one of the three enumerators.
std::string_view CatalogInfo::rawValue(Kind kind) {
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<CatalogInfo::Kind> CatalogInfo::kindFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < std::size(kindNames); ++i)
        if (kindNames[i] == raw) return static_cast<Kind>(i);
    return std::nullopt;
}

// Joins with one slash: ("/", "a") gives "/a", and ("/Volumes/X", "a") gives "/Volumes/X/a". An
// empty relative part returns the mount path alone.
std::string CatalogInfo::join(std::string_view mountPath, std::string_view relative) {
    if (relative.empty()) return std::string(mountPath);
    std::string out(mountPath);
    if (mountPath != "/") out += '/';
    out += relative;
    return out;
}

// Drops the fraction and writes UTC with a "Z" suffix. For example, 1.9 s after the epoch gives
// "1970-01-01T00:00:01Z", which `parseDate` reads back.
std::string CatalogInfo::formatDate(Date date) {
    auto seconds = chr::floor<chr::seconds>(date);
    auto day = chr::floor<chr::days>(seconds);
    chr::year_month_day ymd(day);
    chr::hh_mm_ss time(seconds - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer,
                  "%04d-%02u-%02u"
                  "T%02d:%02d:%02dZ",
                  int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                  int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return buffer;
}

std::optional<CatalogInfo::Date> CatalogInfo::parseDate(std::string_view text) {
    // yyyy-mm-ddThh:mm:ss then Z or ±hh:mm
    int y, mo, d, h, mi, s;
    // The first 19 characters are the fixed date-time layout, and at least one more must hold the
    // zone.
    if (text.size() < 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    // A second of 60 is refused. An impossible month or day is caught later by `ymd.ok()`.
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    std::int64_t offset = 0;
    std::string_view zone = text.substr(19);
    // Fractional seconds are not accepted: in "…:05.5Z" the zone is ".5Z", which fails the
    // six-character check.
    if (zone != "Z") {
        int oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) ||
            zone[3] != ':' || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below, so "12:00:00+02:00" becomes 10:00 UTC.
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    chr::year_month_day ymd{chr::year(y), chr::month(unsigned(mo)), chr::day(unsigned(d))};
    // Rejects dates such as February 30 or month 13.
    if (!ymd.ok()) return std::nullopt;
    auto seconds = chr::sys_days(ymd).time_since_epoch() + chr::hours(h) + chr::minutes(mi) +
                   chr::seconds(s) - chr::seconds(offset);
    // The clock's nanosecond ticks reach only some 292 years either side of 1970.
    constexpr auto limit = chr::duration_cast<chr::seconds>(Date::duration::max()) - chr::hours(24);
    // Keeps a day's margin inside the clock's range, so the conversion below cannot overflow.
    if (seconds > limit || seconds < -limit) return std::nullopt;
    return Date(chr::duration_cast<Date::duration>(seconds));
}

// Any mapping or parse error, including a file over 16 MiB, becomes `unreadableInfo`.
CatalogInfo CatalogInfo::read(const std::filesystem::path& file) {
    json object;
    try {
        MappedFile::Options options;
        options.maxSize = maxInfoFileSize;
        auto bytes = MappedFile::open(file, options);
        object = json::parse(bytes.view());
    } catch (const std::exception&) {
        throw CatalogError::unreadableInfo();
    }
    // A top-level array, string or number is not a description.
    if (!object.is_object()) throw CatalogError::unreadableInfo();
    std::int64_t version;
    try {
        auto it = object.find("formatVersion");
        if (it == object.end()) throw Unreadable{};
        version = toInt64(*it);
    } catch (const Unreadable&) {
        throw CatalogError::unreadableInfo();
    }
    // The version is checked before decoding, so a newer file reports its version instead of being
    // called unreadable. Older and negative versions go on to `decode`.
    if (version > currentFormatVersion) throw CatalogError::unsupportedFormat(version);
    try {
        return decode(object, version);
    } catch (const Unreadable&) {
        throw CatalogError::unreadableInfo();
    } catch (const json::exception&) {
        throw CatalogError::unreadableInfo();
    }
}

void CatalogInfo::write(const std::filesystem::path& file) const {
    // nlohmann's object keeps its keys sorted, which is the order the file wants.
    json object = json::object();
    object["formatVersion"] = formatVersion;
    object["id"] = id;
    object["kind"] = rawValue(kind);
    object["volumeUUID"] = volumeUUID;
    object["relativeRoot"] = relativeRoot;
    object["name"] = name;
    object["lastMountPath"] = lastMountPath;
    if (capacityBytes) object["capacityBytes"] = *capacityBytes;
    if (freeBytes) object["freeBytes"] = *freeBytes;
    object["fileCount"] = fileCount;
    object["folderCount"] = folderCount;
    object["totalBytes"] = totalBytes;
    if (rootRecordID) object["rootRecordID"] = *rootRecordID;
    if (lastConnected) object["lastConnected"] = formatDate(*lastConnected);
    if (lastCatalogued) object["lastCatalogued"] = formatDate(*lastCatalogued);
    // Two-space indentation plus a newline gives the file's text form.
    std::string text = object.dump(2);
    text += '\n';
    // Creates missing parent folders first, so the atomic write has a folder to write into.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    writeFileAtomically(file, text);
}

} // namespace ulmaro
