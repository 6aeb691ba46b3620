// The road from a typed text, a filter or an order to the panel's state.

#include "UlmaroAppKit/Panel/InlineCompletionPolicy.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SettleScheduling.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Search/SearchEngineProtocol.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "UlmaroKit/Search/QueryParser.h"

#include <string_view>

namespace ulmaro {

// Only spaces and tabs count as blanks; text made of nothing else gives an empty view, and the
// result points into the caller's text.
std::string_view OverlayViewModel::trimmedBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void OverlayViewModel::updateQuery(const std::string& text, std::optional<bool> deleting) {
    assertMainThread();
    if (!engine_) return;
    // Without an explicit flag, the text counts as deleting when it has fewer graphemes than
    // before; InlineCompletionPolicy is given this flag.
    isDeleting_ = deleting.value_or(UnicodeText::graphemeCount(text) <
                                    UnicodeText::graphemeCount(queryText.get()));
    if (isBrowsingResults.get()) isBrowsingResults.set(false);
    queryText.set(text);
    if (inlineCompletion.get()) inlineCompletion.set(std::nullopt);
    if (emptySelection.get()) emptySelection.set(std::nullopt);
    if (copiesContext.get()) copiesContext.set(std::nullopt);
    if (offlineNotice.get()) offlineNotice.set(std::nullopt);
    if (actionFailure.get()) actionFailure.set(std::nullopt);
    // Any pending settle from an earlier text is cancelled, so only the newest text can be
    // recorded.
    settleScheduler_->cancel();

    if (text.empty()) {
        // Bumping the generation makes apply drop any answer still on its way for the old text.
        ++latestRequestedGeneration_;
        if (!state.get().isIdle()) state.set(ResultState::idle());
        if (selectedID.get()) selectedID.set(std::nullopt);
        if (resultsAreStale.get()) resultsAreStale.set(false);
        return;
    }

    askEngine();
    // Old results stay on screen but are flagged stale until an answer arrives.
    if (state.get().resultsIfAny() && !resultsAreStale.get()) resultsAreStale.set(true);
    std::weak_ptr<OverlayViewModel> weak = weak_from_this();
    // After settleDelay_, the search is recorded only if the text has not changed.
    settleScheduler_->schedule(settleDelay_, [weak, text] {
        if (auto self = weak.lock()) self->considerRecordingSettledSearch(text);
    });
}

void OverlayViewModel::askEngine() {
    const std::int64_t generation = ++latestRequestedGeneration_;
    // Marks a search as asked and not yet answered; apply sets it back to 0, and refreshAnswer
    // waits while it is set.
    unansweredSearch_ = generation;
    std::weak_ptr<OverlayViewModel> weak = weak_from_this();
    std::shared_ptr<MainQueue> queue = mainQueue_;
    engine_->search(effectiveQuery(),
                    [weak, queue, generation](SearchOutcome outcome, std::int64_t /*engine's*/) {
                        queue->post([weak, generation, outcome = std::move(outcome)]() mutable {
                            if (auto self = weak.lock())
                                self->apply(std::move(outcome), generation);
                        });
                    });
}

void OverlayViewModel::commonExtensions(std::size_t count,
                                        std::function<void(std::vector<std::string>)> done) {
    assertMainThread();
    // Without an engine, done runs at once with an empty list; otherwise it runs later on the main
    // queue.
    if (!engine_) return done({});
    engine_->commonExtensions(
        count, [queue = mainQueue_, done = std::move(done)](std::vector<std::string> found) {
            queue->post([done, found = std::move(found)]() mutable { done(std::move(found)); });
        });
}

void OverlayViewModel::rerunCurrentQuery() {
    assertMainThread();
    // Without an engine the text would be emptied and never searched again.
    if (!engine_) return;
    // Emptied first, so the rerun never counts as deleting.
    std::string query = queryText.get();
    queryText.set(std::string());
    updateQuery(query, std::nullopt);
}

void OverlayViewModel::refreshAnswer() {
    assertMainThread();
    // A search still unanswered was asked again of the new engine (`setEngine`); the other
    // copies of a file are not the query's answer.
    if (!engine_ || queryText.get().empty() || unansweredSearch_ != 0 || copiesContext.get())
        return;
    // A refresh only redoes an answer already shown, results or no matches, never an idle or
    // failed state.
    const auto& shown = state.get();
    if (!shown.resultsIfAny() && !shown.isNoMatches()) return;
    askEngine();
    // Marks the new request so apply restores the user's choices through applyRefreshedAnswer
    // instead of starting over.
    refreshedSearch_ = latestRequestedGeneration_;
}

void OverlayViewModel::applyRefreshedAnswer(SearchOutcome outcome) {
    // What the user chose, by path: record IDs are the index's and change with it. The first
    // row is selected unasked, and the new first row takes its place.
    std::optional<std::string> selectedPath;
    std::vector<std::string> extraPaths;
    const auto& before = rows();
    for (const RankedRow& row : before) {
        // A selection on the first row is not kept, so the new first row gets it.
        if (row.id == selectedID.get() && row.id != before.front().id) selectedPath = row.path;
        if (extraSelectedIDs.get().contains(row.id)) extraPaths.push_back(row.path);
    }
    if (auto* results = std::get_if<SearchOutcome::Results>(&outcome.value))
        state.set(ResultState{std::move(*results)});
    else if (auto* failure = outcome.failureIfAny())
        state.set(ResultState::failed(failure->message));
    else
        state.set(ResultState::noMatches());

    const auto& shown = rows();
    auto idOf = [&shown](const std::string& path) -> std::optional<std::uint32_t> {
        for (const RankedRow& row : shown)
            if (row.path == path) return row.id;
        return std::nullopt;
    };
    std::set<std::uint32_t> extras;
    for (const std::string& path : extraPaths)
        if (const auto id = idOf(path)) extras.insert(*id);
    if (extras != extraSelectedIDs.get()) extraSelectedIDs.set(std::move(extras));
    std::optional<std::uint32_t> selected = selectedPath ? idOf(*selectedPath) : std::nullopt;
    // Falls back to the first row when the chosen path is gone, or to none when the list is empty.
    if (!selected && !shown.empty()) selected = shown.front().id;
    if (selected != selectedID.get()) selectedID.set(selected);
    // The completion stays only while its row still heads the list; none comes unasked.
    if (const auto& completion = inlineCompletion.get()) {
        if (shown.empty() || shown.front().path != completion->rowPath) {
            inlineCompletion.set(std::nullopt);
        } else if (shown.front().id != completion->rowID) {
            InlineCompletion moved = *completion;
            moved.rowID = shown.front().id;
            inlineCompletion.set(std::move(moved));
        }
    }
}

void OverlayViewModel::apply(SearchOutcome outcome, std::int64_t generation) {
    assertMainThread();
    // Only the newest request is applied; any earlier answer is dropped.
    if (generation != latestRequestedGeneration_) return;
    unansweredSearch_ = 0;
    if (resultsAreStale.get()) resultsAreStale.set(false);
    if (generation == refreshedSearch_) return applyRefreshedAnswer(std::move(outcome));
    if (auto* results = std::get_if<SearchOutcome::Results>(&outcome.value)) {
        state.set(ResultState{std::move(*results)});
        const auto& shown = rows();
        reanchorSelection(shown);
        std::optional<InlineCompletionPolicy::TopRow> topRow;
        if (!shown.empty())
            topRow = InlineCompletionPolicy::TopRow{shown.front().id, shown.front().name,
                                                    shown.front().path, shown.front().isApp,
                                                    shown.front().isDirectory};
        // Recomputed from the text and the new first row on each answer; a changed value is set
        // only when it differs.
        auto completion = InlineCompletionPolicy::completion(queryText.get(), topRow, isDeleting_);
        if (completion != inlineCompletion.get()) inlineCompletion.set(std::move(completion));
    } else if (auto* failure = outcome.failureIfAny()) {
        state.set(ResultState::failed(failure->message));
        if (selectedID.get()) selectedID.set(std::nullopt);
    } else {
        // Told again when it was no-match before: what the block offers follows the newest
        // query, and the view rebuilds on each applied outcome.
        state.set(ResultState::noMatches());
        if (selectedID.get()) selectedID.set(std::nullopt);
    }
}

std::string OverlayViewModel::effectiveQuery() const {
    const std::string& text = queryText.get();
    const auto& filter = activeFilter.get();
    // With no filter the text is sent exactly as typed, blanks included.
    if (!filter) return text;
    const std::string_view trimmed = trimmedBlanks(text);
    if (filter->rewritesQuery()) {
        if (trimmed.empty()) return {};
        // With the contents filter, "foo bar" becomes contains:"foo bar" and "foo" becomes
        // contains:foo; blank text gives an empty query.
        if (trimmed.find(' ') != std::string_view::npos)
            return "contains:\"" + std::string(trimmed) + "\"";
        return "contains:" + std::string(trimmed);
    }
    const std::string token(filter->query());
    if (trimmed.empty()) return token;
    const auto parts = QueryParser::splitTopLevelOr(trimmed);
    // The token is added to each top-level alternative: with token T, "a | b" becomes "a T | b T",
    // while "a" becomes "a T". Blank text gives the token alone.
    if (parts.size() >= 2) {
        std::string joined;
        for (const auto& part : parts) {
            if (!joined.empty()) joined += " | ";
            joined += part + " " + token;
        }
        return joined;
    }
    return std::string(trimmed) + " " + token;
}

bool OverlayViewModel::currentQueryNeedsAttributes() const {
    return QueryParser::parse(effectiveQuery()).requiresAttributes();
}

void OverlayViewModel::considerRecordingSettledSearch(const std::string& text) {
    assertMainThread();
    // Records the text as typed, without the filter, and only while it is still current, has at
    // least two graphemes and shows results.
    if (queryText.get() != text) return;
    if (UnicodeText::graphemeCount(text) < 2) return;
    const auto* results = state.get().resultsIfAny();
    if (results && recentsStore_) recentsStore_->recordSearch(text, results->totalMatches, now());
}

std::string OverlayViewModel::savableQuery() const {
    // The filtered query, trimmed, is what gets saved and looked up.
    return std::string(trimmedBlanks(effectiveQuery()));
}

bool OverlayViewModel::currentQueryIsSaved() const {
    const std::string query = savableQuery();
    // Without an isQuerySaved callback nothing counts as saved.
    if (query.empty() || !isQuerySaved) return false;
    return isQuerySaved(query);
}

void OverlayViewModel::toggleSaveCurrentSearch() {
    assertMainThread();
    const std::string query = savableQuery();
    if (query.empty()) return;
    if (onToggleSavedQuery) onToggleSavedQuery(query);
    // Emitted even without onToggleSavedQuery, so the view reads the saved state again.
    modelChanged.emit();
}

} // namespace ulmaro
