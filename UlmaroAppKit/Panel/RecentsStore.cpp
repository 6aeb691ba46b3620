/*
 * Keeps two newest-first lists in memory, recent searches and recently opened files, and mirrors
 * each into the settings store as a JSON array under its own key. The constructor reads both lists
 * once. Every mutation edits the vectors, rewrites the affected list in full, and then calls
 * `onChange`. File entries have a parallel vector of tickets, changed at the same positions, so
 * that one particular opening can be undone later. Dates are stored as seconds since the reference
 * date.
 */
#include "UlmaroAppKit/Panel/RecentsStore.h"

#include "UlmaroAppKit/Text/TextFormat.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <cmath>

namespace ulmaro {
namespace {

using nlohmann::json;

// The date as it reads back from the stored number, so that a list equals itself reloaded.
WallTime storable(WallTime date) {
    // Rounds the date through the stored seconds, so whatever precision the conversion loses is
    // lost before the entry is kept.
    return dateFromReferenceSeconds(secondsSinceReferenceDate(date));
}

std::optional<std::string> stringMember(const json& object, const char* name) {
    auto it = object.find(name);
    // A missing or non-string member gives none, which makes the whole entry, and with it the
    // list, unreadable.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<WallTime> dateMember(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double seconds = it->get<double>();
    // A non-finite number is refused rather than turned into a date.
    if (!std::isfinite(seconds)) return std::nullopt;
    return dateFromReferenceSeconds(seconds);
}

std::optional<std::int64_t> intMember(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    // nlohmann keeps non-negative integers as unsigned. Values above INT64_MAX are refused rather
    // than wrapped.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    // Floating numbers, even 3.0, are refused, since `is_number_integer` is false for them.
    return std::nullopt;
}

// One entry that does not decode makes the whole list unreadable.
template <class Entry, class Decode>
std::vector<Entry> decodeList(const std::optional<std::string>& text, Decode decodeEntry) {
    if (!text) return {};
    // With exceptions off, unparseable text yields a discarded value, which is not an array, so
    // the list reads as empty.
    auto parsed = json::parse(*text, nullptr, false);
    if (!parsed.is_array()) return {};
    std::vector<Entry> list;
    for (const auto& item : parsed) {
        if (!item.is_object()) return {};
        auto entry = decodeEntry(item);
        if (!entry) return {};
        list.push_back(std::move(*entry));
    }
    return list;
}

std::optional<RecentSearchEntry> decodeSearch(const json& item) {
    auto query = stringMember(item, "query");
    auto count = intMember(item, "resultCount");
    auto ranAt = dateMember(item, "ranAt");
    if (!query || !count || !ranAt) return std::nullopt;
    return RecentSearchEntry{std::move(*query), *count, *ranAt};
}

std::optional<RecentFileEntry> decodeFile(const json& item) {
    auto path = stringMember(item, "path");
    auto name = stringMember(item, "name");
    auto openedAt = dateMember(item, "openedAt");
    if (!path || !name || !openedAt) return std::nullopt;
    return RecentFileEntry{std::move(*path), std::move(*name), *openedAt};
}

void write(SettingsStore& store, const std::string& key, const json& list) {
    try {
        store.setData(key, list.dump());
    } catch (const json::exception&) {
        // Every entry is valid UTF-8 when recorded, so this does not happen; were it to,
        // the stored list stays rather than being lost.
    }
}

} // namespace

RecentsStore::RecentsStore(std::shared_ptr<SettingsStore> store, std::string searchesKey,
                           std::string filesKey)
    : store_(std::move(store)), searchesKey_(std::move(searchesKey)),
      filesKey_(std::move(filesKey)) {
    searches_ = decodeList<RecentSearchEntry>(store_->dataValue(searchesKey_), decodeSearch);
    files_ = decodeList<RecentFileEntry>(store_->dataValue(filesKey_), decodeFile);
    // Entries read back get ticket 0, which `removeOpened` ignores, so they can only leave by
    // being pushed out, replaced or cleared.
    fileTickets_.assign(files_.size(), 0);
}

void RecentsStore::recordSearch(std::string_view query, std::int64_t resultCount, WallTime at) {
    std::string text = repairUtf8(query);
    // Drops every stored query that is a prefix of the new text, equal ones included. Example:
    // with "rep", "report" and "reports" stored, recording "report" removes the first two and
    // keeps "reports".
    std::erase_if(searches_, [&](const RecentSearchEntry& e) { return text.starts_with(e.query); });
    searches_.insert(searches_.begin(),
                     RecentSearchEntry{std::move(text), resultCount, storable(at)});
    // The new entry is at the front, so trimming drops the oldest.
    if (searches_.size() > searchCap) searches_.resize(searchCap);
    writeSearches();
    changed();
}

std::uint64_t RecentsStore::recordOpened(std::string_view path, std::string_view name,
                                         WallTime at) {
    // The path is stored as given, not repaired; a path that is not valid UTF-8 gets ticket 0,
    // which `removeOpened` treats as nothing.
    if (!isValidUtf8(path)) return 0;
    // Walks backwards so that erasing index i leaves the indices still to be visited unchanged;
    // every entry of the same path is removed, together with its ticket.
    for (std::size_t i = files_.size(); i-- > 0;)
        if (files_[i].path == path) {
            files_.erase(files_.begin() + std::ptrdiff_t(i));
            fileTickets_.erase(fileTickets_.begin() + std::ptrdiff_t(i));
        }
    files_.insert(files_.begin(),
                  RecentFileEntry{std::string(path), repairUtf8(name), storable(at)});
    // `lastTicket_` starts at 0 and is pre-incremented, so the first ticket is 1 and 0 is never
    // issued.
    fileTickets_.insert(fileTickets_.begin(), ++lastTicket_);
    // Both vectors are trimmed together; a dropped entry's ticket goes with it, so a later
    // `removeOpened` of that ticket finds nothing.
    if (files_.size() > fileCap) {
        files_.resize(fileCap);
        fileTickets_.resize(fileCap);
    }
    writeFiles();
    changed();
    return lastTicket_;
}

void RecentsStore::removeOpened(std::uint64_t ticket) {
    if (ticket == 0) return;
    // Looked up by ticket, not path, so a later opening of the same path, which carries a newer
    // ticket, is untouched.
    const auto at = std::find(fileTickets_.begin(), fileTickets_.end(), ticket);
    if (at == fileTickets_.end()) return;
    // The ticket's offset is also the entry's index in `files_`, as the two vectors stay parallel.
    files_.erase(files_.begin() + (at - fileTickets_.begin()));
    fileTickets_.erase(at);
    writeFiles();
    changed();
}

// `lastTicket_` is not reset, so tickets issued before the clear never match entries recorded
// after it.
void RecentsStore::clearAll() {
    searches_.clear();
    files_.clear();
    fileTickets_.clear();
    writeSearches();
    writeFiles();
    changed();
}

void RecentsStore::writeSearches() {
    auto list = json::array();
    for (const auto& e : searches_)
        list.push_back({{"query", e.query},
                        {"resultCount", e.resultCount},
                        {"ranAt", secondsSinceReferenceDate(e.ranAt)}});
    write(*store_, searchesKey_, list);
}

void RecentsStore::writeFiles() {
    auto list = json::array();
    for (const auto& e : files_)
        list.push_back({{"path", e.path},
                        {"name", e.name},
                        {"openedAt", secondsSinceReferenceDate(e.openedAt)}});
    write(*store_, filesKey_, list);
}

void RecentsStore::changed() {
    // A copy, so that the listener may replace itself.
    if (auto listener = onChange) listener();
}

} // namespace ulmaro
