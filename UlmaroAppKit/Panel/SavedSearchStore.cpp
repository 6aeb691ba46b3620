/*
 * Holds the user's saved searches as name/query pairs in the observable `searches`, loaded from
 * one settings key holding JSON and written back after each change. A missing or malformed stored
 * value gives the defaults rather than an empty list. `add` trims its input and uses the query as
 * the key, `remove` drops by query, and `restoreDefaults` brings the built-in list back.
 */
#include "UlmaroAppKit/Panel/SavedSearchStore.h"

#include "UlmaroKit/Platform/UnicodeText.h"

#include <algorithm>

namespace ulmaro {
namespace {

std::vector<SavedSearch> decode(const std::optional<std::string>& text) {
    // Unlike the recents lists, an absent or unreadable value yields the defaults, not an empty
    // list.
    if (!text) return SavedSearchStore::defaults();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_array()) return SavedSearchStore::defaults();
    std::vector<SavedSearch> list;
    for (const auto& item : parsed) {
        if (!item.is_object()) return SavedSearchStore::defaults();
        auto name = item.find("name");
        auto query = item.find("query");
        // Any item lacking a string name or query makes the whole stored list fall back to the
        // defaults.
        if (name == item.end() || query == item.end() || !name->is_string() || !query->is_string())
            return SavedSearchStore::defaults();
        list.push_back({name->get<std::string>(), query->get<std::string>()});
    }
    return list;
}

} // namespace

SavedSearchStore::SavedSearchStore(std::shared_ptr<SettingsStore> store, std::string key)
    : store_(std::move(store)), key_(std::move(key)) {
    searches.set(decode(store_->dataValue(key_)));
}

void SavedSearchStore::add(std::string_view name, std::string_view query) {
    const std::string trimmedName(UnicodeText::trimmingWhitespaceAndNewlines(name));
    const std::string trimmedQuery(UnicodeText::trimmingWhitespaceAndNewlines(query));
    // A blank query is ignored entirely, without writing.
    if (trimmedQuery.empty()) return;
    auto list = searches.get();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const SavedSearch& s) { return s.query == trimmedQuery; });
    // A new query is appended at the end and named after itself when the name is blank. Example:
    // name "" and query "  photos " store {"photos", "photos"}.
    if (found == list.end()) {
        list.push_back({trimmedName.empty() ? trimmedQuery : trimmedName, trimmedQuery});
        searches.set(std::move(list));
    } else if (!trimmedName.empty()) {
        found->name = trimmedName;
        searches.set(std::move(list));
    }
    persist();
}

void SavedSearchStore::remove(std::string_view query) {
    auto list = searches.get();
    // The query is compared as given, without the trimming `add` applies.
    std::erase_if(list, [&](const SavedSearch& s) { return s.query == query; });
    searches.set(std::move(list));
    persist();
}

void SavedSearchStore::restoreDefaults() {
    searches.set(defaults());
    persist();
}

void SavedSearchStore::persist() {
    auto stored = nlohmann::json::array();
    for (const auto& s : searches.get())
        stored.push_back({{"name", s.name}, {"query", s.query}});
    try {
        store_->setData(key_, stored.dump());
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be JSON; the stored list stays as it was.
    }
}

} // namespace ulmaro
