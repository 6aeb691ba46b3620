/*
 * Builds the help tables for the panel's query language and keys. `makeGroups` builds the groups,
 * and `groups()` caches them as a function-local static. `searching` and `onboardingGroups` are
 * derived from that cached list. The shortcut list is built on each call around whatever summon
 * text is passed in. `filterShortcuts` comes from `QuickFilter::allCases` rather than from a fixed
 * table.
 */
#include "UlmaroAppKit/Panel/SearchSyntax.h"

#include "UlmaroAppKit/Panel/QuickFilter.h"
#include "UlmaroAppKit/Settings/KeyCombo.h"
#include "UlmaroKit/Platform/UnicodeText.h"

namespace ulmaro::SearchSyntax {
namespace {

// Moves all three parts into the `Entry`. Because `key` defaults to none, plain examples such as
// words, phrases, regular expressions, negation and alternation get no operator style.
Entry entry(std::string example, std::string meaning,
            std::optional<std::string> key = std::nullopt) {
    return {std::move(example), std::move(meaning), std::move(key)};
}

// The group order here is the order of `groups()`, of `searching()` and of the cheat sheet.
// `onboardingGroups` matches on the exact titles "Combining" and "By place", so renaming either
// one here changes what onboarding shows.
std::vector<Group> makeGroups() {
    return {
        {"By name",
         "What the file is called",
         {entry("invoice", "words in the name"),
          entry("\"exact phrase\"", "the phrase, in that order"),
          entry("/^IMG_\\d+/", "regular expression")}},
        {"By kind",
         "Narrow to one sort of thing",
         {entry("invoice .pdf", "only that extension", "ext"),
          entry("folder:Invoices", "folders only", "folder"),
          entry("app:firefox", "applications only", "app"),
          entry("file:report", "files, never folders", "file")}},
        {"By place",
         "Where it sits on disk",
         {entry("path:Downloads", "any part of the full path", "path")}},
        {"By size or date",
         "How big, how recent",
         {entry("size:>100mb", "bigger than 100 MB", "size"),
          entry("dm:<7d", "changed in the last 7 days", "dm")}},
        {"Inside documents",
         "The text, not the name",
         {entry("contains:brindlewick", "words inside the file", "contains")}},
        {"Combining",
         "Two or more at once",
         {entry("!draft", "leave these out"), entry("report | invoice", "either one")}},
    };
}

} // namespace

const std::vector<Group>& groups() {
    // The language initialises this local static once, on the first call, even if several threads
    // call at once. The returned reference stays valid for the rest of the program.
    static const std::vector<Group> built = makeGroups();
    return built;
}

std::vector<Entry> searching() {
    std::vector<Entry> all;
    // Flattens the groups in order. The groups hold 3, 4, 1, 2, 1 and 2 entries, so the result has
    // 13 entries.
    for (const auto& group : groups())
        all.insert(all.end(), group.entries.begin(), group.entries.end());
    return all;
}

std::string_view combiningNote() {
    return "Everything you type has to match. Stack as many as you like.";
}

std::vector<Shortcut> shortcuts() {
    // Falls back to the display text of `KeyCombo::optionSpace` as the summon keys.
    return shortcuts(KeyCombo::optionSpace.display());
}

std::vector<Shortcut> shortcuts(std::string_view summon) {
    std::vector<Shortcut> all{
        {std::string(summon), "open Ulmaro from anywhere"},
        {"\u2191 \u2193", "move through the results"},
        {"Return", "open the selected file"},
        {"Ctrl+Return", "reveal it in File Manager"},
        {"Space", "Preview, once you are arrowing the results"},
        {"Ctrl+Y", "Preview, at any time"},
        {"Ctrl+C", "copy the full path"},
        {"Ctrl+T", "open Terminal in that folder"},
        {"Ctrl+D", "find every other copy of the file"},
        {"Ctrl+Backspace", "move it to the Trash"},
        {"Ctrl+/", "this list"},
        {"Ctrl+,", "settings"},
        {"Esc", "dismiss, and hand focus back"},
    };
    // The summon row is built first, so erasing `begin()` removes exactly that row. The list then
    // drops from 13 rows to 12.
    if (summon.empty()) all.erase(all.begin());
    return all;
}

std::vector<Shortcut> filterShortcuts() {
    std::vector<Shortcut> rows;
    for (QuickFilter filter : QuickFilter::allCases)
        rows.push_back({"Ctrl+" + filter.shortcutDigit(), UnicodeText::lowercased(filter.label())});
    return rows;
}

std::vector<Group> onboardingGroups() {
    std::vector<Group> shown;
    for (const auto& group : groups())
        if (group.title != "Combining" && group.title != "By place") shown.push_back(group);
    return shown;
}

} // namespace ulmaro::SearchSyntax
