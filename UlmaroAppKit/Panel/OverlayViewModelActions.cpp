// What the user does with the selected result or recent file.

#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/ResultActionPerforming.h"
#include "UlmaroAppKit/Search/SearchEngineProtocol.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/stat.h>

namespace ulmaro {

namespace {

/// Follows links, so a link to a folder opens a terminal in it.
bool isDirectoryOnDisk(const std::string& path) {
    // Uses stat rather than lstat, so a link is judged by what it points to, and a path that
    // cannot be read counts as not a directory.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// The path without its last component, by bytes: "/a/b.txt" gives "/a", "/b" gives "/",
/// a name without a folder gives "".
std::string parentFolder(std::string_view path) {
    // Trailing slashes are trimmed first, so "/a/b/" gives "/a" like "/a/b" does; the size check
    // keeps a lone "/" intact.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// True when path is top itself or something inside it, compared by bytes: top "/a/b" covers
// "/a/b/c" but not "/a/bc", because the byte after the prefix must be a slash. An empty top
// matches only an empty path.
bool liesAtOrUnder(std::string_view path, std::string_view top) {
    if (path == top) return true;
    if (top.empty() || !path.starts_with(top)) return false;
    // Reading path[top.size()] is in range here, because path starts with top and differs from it,
    // so it is longer. A top ending in "/" such as "/" already ends on a separator.
    return top.ends_with('/') || path[top.size()] == '/';
}

/// The last component of a path, for the panel's line.
std::string shownName(std::string_view path) {
    // Trailing slashes are trimmed as in parentFolder, so "/a/b/" shows "b"; a path without a
    // slash shows whole, and the result is passed through repairUtf8 for display.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return repairUtf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

// Builds the completion callback for one user action. `what` goes into the panel's message and
// `logged` into onActionFailed; `dismisses` asks to close the panel on success. Each call takes a
// new number from latestAction_, so only the newest action may show its failure or dismiss the
// panel; older ones still log and still run `succeeded`.
ActionDone OverlayViewModel::startAction(std::string what, std::string logged, bool dismisses,
                                         std::function<void(OverlayViewModel&)> succeeded) {
    const std::int64_t number = ++latestAction_;
    // A new action clears the message left by the previous one.
    if (actionFailure.get()) actionFailure.set(std::nullopt);
    return [weak = weak_from_this(), number, what = std::move(what), logged = std::move(logged),
            dismisses, succeeded = std::move(succeeded)](const ActionFailure& failure) {
        // The callback may run after the model is gone; the weak pointer makes it do nothing then.
        auto self = weak.lock();
        if (!self) return;
        if (failure) {
            if (self->onActionFailed)
                self->onActionFailed("Ulmaro: could not " + logged + ": " + *failure);
            // For example, failure "disk full" on the newest action opening "a.txt" shows "Could
            // not open a.txt: disk full."; a period is added only when the reason lacks one.
            if (number == self->latestAction_)
                self->actionFailure.set("Could not " + what + ": " + *failure +
                                        (failure->ends_with('.') ? "" : "."));
            return;
        }
        if (succeeded) succeeded(*self);
        // Success still runs `succeeded` for an older action, but only the newest may close the
        // panel.
        if (dismisses && number == self->latestAction_ && self->dismissAfterAction)
            self->dismissAfterAction();
    };
}

// With the panel shown the message appears at once; otherwise it is kept in lateFailure_ until
// showLateFailure is called, and a newer line replaces an unshown older one.
void OverlayViewModel::tellLateFailure(std::string line, bool panelShown) {
    assertMainThread();
    if (panelShown)
        actionFailure.set(std::move(line));
    else
        lateFailure_ = std::move(line);
}

void OverlayViewModel::showLateFailure() {
    assertMainThread();
    // Shows the kept message once and forgets it, so a second call does nothing.
    if (!lateFailure_) return;
    actionFailure.set(std::move(*lateFailure_));
    lateFailure_.reset();
}

void OverlayViewModel::openPath(const std::string& path, const std::string& name) {
    // Recently Opened lists what did open: a file that is not there is not added, and one
    // whose opening fails after it looked done is taken out again.
    struct Recorded {
        // Stays 0 until the success callback has recorded the file.
        std::uint64_t ticket = 0;
        bool failedLater = false;
    };
    // Shared by the success and late-failure callbacks, so whichever runs second sees what the
    // first did: a late failure before success stops the recording, and one after it removes the
    // recorded ticket.
    auto recorded = std::make_shared<Recorded>();
    // Opening dismisses the panel on success; names and paths go through repairUtf8 before being
    // shown or logged.
    ActionDone done = startAction("open " + repairUtf8(name), "open " + repairUtf8(path), true,
                                  [path, name, recorded](OverlayViewModel& self) {
                                      if (self.recentsStore_ && !recorded->failedLater)
                                          recorded->ticket = self.recentsStore_->recordOpened(
                                              path, name, self.now());
                                  });
    LateFailure failedLater = [weak = weak_from_this(), recorded](const std::string&) {
        recorded->failedLater = true;
        if (auto self = weak.lock(); self && self->recentsStore_)
            self->recentsStore_->removeOpened(recorded->ticket);
    };
    // With no opener set nothing happens, and neither callback is ever run.
    if (opener_) opener_(path, std::move(done), std::move(failedLater));
}

bool OverlayViewModel::isAvailable(const RankedRow& row) {
    // A row can be acted on when its origin reports isMac or its catalog is online; otherwise the
    // callers show offlineNotice or hand the row to onRevealInCatalog.
    return row.origin.isMac() || row.origin.catalog->isOnline;
}

// A selected result row wins. Otherwise only with an empty query and a highlighted recent file
// that is still in the store's list; its directory flag comes from the disk at call time, since a
// recent entry does not carry one.
std::optional<OverlayViewModel::ActionTarget> OverlayViewModel::actionTarget() const {
    if (auto row = selectedRow()) return ActionTarget{row->path, row->name, row->isDirectory};
    const auto& highlighted = emptySelection.get();
    if (!queryText.get().empty() || !highlighted ||
        highlighted->kind != EmptySelection::Kind::file || !recentsStore_)
        return std::nullopt;
    for (const auto& entry : recentsStore_->recentFiles())
        if (entry.path == highlighted->text)
            return ActionTarget{entry.path, entry.name, isDirectoryOnDisk(entry.path)};
    return std::nullopt;
}

void OverlayViewModel::recordCommittedSearchIfNeeded() {
    assertMainThread();
    const auto* results = state.get().resultsIfAny();
    // Records effectiveQuery, so the active filter is included, together with the current total;
    // nothing is recorded for an empty query or when no results are shown.
    if (queryText.get().empty() || !results || !recentsStore_) return;
    recentsStore_->recordSearch(effectiveQuery(), results->totalMatches, now());
}

bool OverlayViewModel::openSelected() {
    assertMainThread();
    auto row = selectedRow();
    // With no result row selected, Return acts on the highlighted item of the empty panel instead.
    if (!row) return openSelectedEmptyItem();
    if (!isAvailable(*row)) {
        offlineNotice.set(offlineNoticeText(*row));
        return false;
    }
    // The search is recorded before opening, because a successful open dismisses the panel.
    recordCommittedSearchIfNeeded();
    if (onOpenedPath) onOpenedPath(row->path);
    openPath(row->path, row->name);
    return true;
}

bool OverlayViewModel::openSelectedEmptyItem() {
    // Returns true only when a file was opened; choosing a recent search only runs it and returns
    // false.
    const auto highlighted = emptySelection.get();
    if (!highlighted) return false;
    if (highlighted->kind == EmptySelection::Kind::search) {
        updateQuery(highlighted->text, std::nullopt);
        return false;
    }
    if (!recentsStore_) return false;
    const auto& files = recentsStore_->recentFiles();
    const auto it = std::find_if(files.begin(), files.end(), [&](const RecentFileEntry& entry) {
        return entry.path == highlighted->text;
    });
    if (it == files.end()) return false;
    // A copy is passed so the path and name handed down do not point into the store's list while
    // the opening records into that same store.
    selectRecentFile(RecentFileEntry(*it));
    return true;
}

bool OverlayViewModel::revealSelected() {
    assertMainThread();
    // An offline row is handed to onRevealInCatalog, and the panel is dismissed at once, without
    // waiting for a callback.
    if (auto row = selectedRow(); row && !isAvailable(*row)) {
        if (onRevealInCatalog) onRevealInCatalog(*row);
        if (dismissAfterAction) dismissAfterAction();
        return true;
    }
    const auto target = actionTarget();
    if (!target) return false;
    recordCommittedSearchIfNeeded();
    actions_->reveal(target->path, startAction("reveal " + shownName(target->path),
                                               "reveal " + repairUtf8(target->path), true));
    return true;
}

bool OverlayViewModel::copySelectedPath() {
    assertMainThread();
    const auto target = actionTarget();
    if (!target) return false;
    // Copying has no completion callback, so it neither dismisses the panel nor reports a failure.
    actions_->copyToPasteboard(target->path);
    return true;
}

bool OverlayViewModel::copySelectedName() {
    assertMainThread();
    const auto target = actionTarget();
    if (!target) return false;
    actions_->copyToPasteboard(target->name);
    return true;
}

bool OverlayViewModel::openTerminalAtSelected() {
    assertMainThread();
    const auto target = actionTarget();
    if (!target) return false;
    // The target is checked first, so a recent file with no selected row skips the offline test.
    if (auto row = selectedRow(); row && !isAvailable(*row)) {
        offlineNotice.set(offlineNoticeText(*row));
        return false;
    }
    recordCommittedSearchIfNeeded();
    // A file opens the terminal in its parent folder; a bare name with no folder gives "" and
    // nothing is opened.
    const std::string folder = target->isDirectory ? target->path : parentFolder(target->path);
    if (folder.empty()) return false;
    // The terminal's window takes the keyboard, and so the panel goes by itself.
    actions_->openTerminal(folder, startAction("open a terminal in " + shownName(folder),
                                               "open a terminal in " + repairUtf8(folder), false));
    return true;
}

bool OverlayViewModel::findCopiesOfSelected() {
    assertMainThread();
    const auto row = selectedRow();
    if (!row || !engine_) return false;
    // Shares the generation counter with typed searches, so a later query overrides the copies
    // answer, and a copies answer that arrives late is dropped by applyCopies.
    const std::int64_t generation = ++latestRequestedGeneration_;
    std::weak_ptr<OverlayViewModel> weak = weak_from_this();
    std::shared_ptr<MainQueue> queue = mainQueue_;
    engine_->findCopies(
        row->id, row->path, [weak, queue, generation, name = row->name](SearchOutcome outcome) {
            // The engine may answer on another thread; the outcome is moved onto the main queue
            // before it touches the model.
            queue->post([weak, generation, name, outcome = std::move(outcome)]() mutable {
                if (auto self = weak.lock())
                    self->applyCopies(std::move(outcome), generation, name);
            });
        });
    return true;
}

void OverlayViewModel::applyCopies(SearchOutcome outcome, std::int64_t generation,
                                   const std::string& name) {
    assertMainThread();
    // Drops answers to anything but the newest request.
    if (generation != latestRequestedGeneration_) return;
    if (resultsAreStale.get()) resultsAreStale.set(false);
    if (auto* results = std::get_if<SearchOutcome::Results>(&outcome.value)) {
        const std::int64_t total = results->totalMatches;
        state.set(ResultState{std::move(*results)});
        reanchorSelection(rows());
        // A total of 1 reads "1 other copy of a.txt", and 3 reads "3 other copies of a.txt".
        copiesContext.set(total == 1 ? "1 other copy of " + name
                                     : std::to_string(total) + " other copies of " + name);
        return;
    }
    // A failure and an empty answer both end here, shown as no matches.
    state.set(ResultState::noMatches());
    if (selectedID.get()) selectedID.set(std::nullopt);
    copiesContext.set("No other copies of " + name);
}

bool OverlayViewModel::trashSelected() {
    assertMainThread();
    const auto row = selectedRow();
    if (!row || !isAvailable(*row)) return false;
    // The row leaves the list only after the trash succeeds; the panel stays open.
    actions_->trash(row->path, startAction("move " + shownName(row->path) + " to the Trash",
                                           "move " + repairUtf8(row->path) + " to the Trash", false,
                                           [path = row->path](OverlayViewModel& self) {
                                               self.removeRowLocally(path);
                                           }));
    return true;
}

void OverlayViewModel::removeRowLocally(const std::string& path) {
    assertMainThread();
    const auto* results = state.get().resultsIfAny();
    // Only shown results can lose a row; an idle, failed or no-match state is left as it is.
    if (!results) return;
    // A trashed folder takes what is inside it along; left in the list, those rows would
    // look openable.
    std::vector<RankedRow> kept;
    kept.reserve(results->rows.size());
    for (const auto& row : results->rows)
        if (!liesAtOrUnder(row.path, path)) kept.push_back(row);
    // Nothing matched, so state is not set and no change is signalled.
    if (kept.size() == results->rows.size()) return;
    if (kept.empty()) {
        state.set(ResultState::noMatches());
        if (selectedID.get()) selectedID.set(std::nullopt);
        dropCompletionOfGoneRow();
        return;
    }
    // Read before state.set, because `results` points into the state that set replaces. The total
    // counts down by one and never drops below zero.
    const std::int64_t total = std::max<std::int64_t>(0, results->totalMatches - 1);
    const double took = results->took;
    state.set(ResultState::results(std::move(kept), total, took));
    dropCompletionOfGoneRow();
    const auto& shown = rows();
    const auto& selected = selectedID.get();
    // If the selected row was removed, selection moves to the new first row, which exists because
    // kept is not empty.
    if (selected && std::none_of(shown.begin(), shown.end(),
                                 [&](const RankedRow& row) { return row.id == *selected; }))
        selectedID.set(shown.front().id);
}

void OverlayViewModel::dropCompletionOfGoneRow() {
    const auto& completion = inlineCompletion.get();
    if (!completion) return;
    const auto& shown = rows();
    // The completion belongs to the first row; it is dropped once its row is no longer first or
    // the list is empty.
    if (shown.empty() || shown.front().id != completion->rowID) inlineCompletion.set(std::nullopt);
}

// Returns what actions_ lists for the selected row's path, or an empty list when no row is
// selected.
std::vector<std::string> OverlayViewModel::applicationsForSelected() {
    assertMainThread();
    const auto row = selectedRow();
    if (!row) return {};
    return actions_->applications(row->path);
}

int OverlayViewModel::copySelectedPaths() {
    assertMainThread();
    const auto chosen = selectedRows();
    if (chosen.empty()) return 0;
    std::string text;
    for (const auto& row : chosen) {
        // Paths are joined by newlines: rows "/a" and "/b" give "/a\n/b" and return 2.
        if (!text.empty()) text += '\n';
        text += row.path;
    }
    actions_->copyToPasteboard(text);
    return static_cast<int>(chosen.size());
}

int OverlayViewModel::revealSelectedRows() {
    assertMainThread();
    const auto chosen = selectedRows();
    std::vector<std::string> paths;
    for (const auto& row : chosen)
        if (isAvailable(row)) paths.push_back(row.path);
    // When every chosen row is offline, the first one goes to onRevealInCatalog and the count is
    // 1; with nothing chosen it is 0.
    if (paths.empty()) {
        if (chosen.empty()) return 0;
        if (onRevealInCatalog) onRevealInCatalog(chosen.front());
        return 1;
    }
    recordCommittedSearchIfNeeded();
    // One path names its item, as in "reveal b.txt"; three give "reveal 3 items", used for both
    // the message and the log.
    const std::string what =
        paths.size() == 1 ? shownName(paths.front()) : std::to_string(paths.size()) + " items";
    actions_->revealAll(paths, startAction("reveal " + what, "reveal " + what, true));
    return static_cast<int>(paths.size());
}

int OverlayViewModel::trashSelectedRows() {
    assertMainThread();
    int asked = 0;
    // Offline rows are skipped and not counted. Each trash starts its own action, so only the last
    // one started can show its failure in the panel; the earlier ones still reach onActionFailed.
    // Rows are not removed from the list by this path.
    for (const auto& row : selectedRows()) {
        if (!isAvailable(row)) continue;
        ++asked;
        actions_->trash(row.path,
                        startAction("move " + shownName(row.path) + " to the Trash",
                                    "move " + repairUtf8(row.path) + " to the Trash", false));
    }
    // The extra selection is cleared only when at least one row was sent to the trash.
    if (asked > 0) clearExtraSelection();
    return asked;
}

int OverlayViewModel::openSelectedRows(const std::string& application) {
    assertMainThread();
    std::vector<std::string> paths;
    for (const auto& row : selectedRows())
        if (isAvailable(row)) paths.push_back(row.path);
    if (paths.empty()) return 0;
    recordCommittedSearchIfNeeded();
    // Opening several rows goes through no startAction, so it neither reports a failure nor
    // dismisses the panel.
    actions_->open(paths, application);
    return static_cast<int>(paths.size());
}

// Each of these per-row calls selects the row first and then runs the matching action on the
// selection, so they share its checks and results.
bool OverlayViewModel::open(const RankedRow& row) {
    select(row);
    return openSelected();
}

bool OverlayViewModel::reveal(const RankedRow& row) {
    select(row);
    return revealSelected();
}

bool OverlayViewModel::findCopies(const RankedRow& row) {
    select(row);
    return findCopiesOfSelected();
}

bool OverlayViewModel::copyPath(const RankedRow& row) {
    select(row);
    return copySelectedPath();
}

bool OverlayViewModel::copyName(const RankedRow& row) {
    select(row);
    return copySelectedName();
}

bool OverlayViewModel::trash(const RankedRow& row) {
    select(row);
    return trashSelected();
}

// A recent file is selected the same way and then goes through actionTarget like a highlighted
// empty-panel item.
bool OverlayViewModel::reveal(const RecentFileEntry& entry) {
    select(entry);
    return revealSelected();
}

bool OverlayViewModel::copyPath(const RecentFileEntry& entry) {
    select(entry);
    return copySelectedPath();
}

bool OverlayViewModel::copyName(const RecentFileEntry& entry) {
    select(entry);
    return copySelectedName();
}

bool OverlayViewModel::openTerminal(const RecentFileEntry& entry) {
    select(entry);
    return openTerminalAtSelected();
}

} // namespace ulmaro
