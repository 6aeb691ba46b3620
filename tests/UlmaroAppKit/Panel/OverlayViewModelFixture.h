/*
 * Shared setup for overlay model tests: a fake engine whose searches wait until the test answers
 * them, builders for rows and outcomes, a notification counter, and OverlayFixture, which wires an
 * OverlayViewModel to manual fakes for the main queue, settle timer, clock and a settings-backed
 * recents store. An engine answer runs its completion at once, but the model applies it only when
 * the test drains the main queue, so a typical step is updateQuery, answer, drain. The fixture
 * logs opener calls and model hooks into `events` in order, so tests can compare whole sequences.
 */
#pragma once

#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSettleScheduler.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Search/SearchEngineProtocol.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro::test {

/// An engine that records what it is asked and answers only when the test says so, from
/// any thread. Like a real one it numbers its own searches from 1.
class FakeSearchEngine final : public SearchEngineProtocol {
public:
    // One asked search, kept with the number the engine gave it and the completion to call when
    // the test answers.
    struct Search {
        std::string text;
        std::int64_t generation = 0;
        SearchCompletion completion;
    };
    struct CopiesRequest {
        std::uint32_t id = 0;
        std::string path;
        CopiesCompletion completion;
    };

    /// Set: copies requests are answered with it inside `findCopies`.
    std::optional<SearchOutcome> copiesAnswerAtOnce;
    /// What `commonExtensions` answers, at once.
    std::vector<std::string> commonExtensionsAnswer;

    // Locked because tests may answer or read from other threads; numbers start at 1
    // (pre-increment from 0) and are returned so the model can match answers to searches.
    std::int64_t search(std::string text, SearchCompletion completion) override {
        std::lock_guard lock(mutex_);
        searches_.push_back({std::move(text), ++generation_, std::move(completion)});
        return generation_;
    }
    // An immediate answer returns before the record is made, so such requests never show up in
    // copiesRequests.
    void findCopies(std::uint32_t id, std::string path, CopiesCompletion completion) override {
        if (copiesAnswerAtOnce) {
            completion(*copiesAnswerAtOnce);
            return;
        }
        std::lock_guard lock(mutex_);
        copies_.push_back({id, std::move(path), std::move(completion)});
    }

    // The texts in the order they were asked, copied out under the lock.
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& s : searches_)
            out.push_back(s.text);
        return out;
    }
    std::size_t searchCount() const {
        std::lock_guard lock(mutex_);
        return searches_.size();
    }
    /// Answers search `index` (0 = the first asked) with the engine's own generation.
    void answer(std::size_t index, SearchOutcome outcome) {
        // The entry is copied out under the lock and its completion called after the lock is
        // released, so a completion that asks this engine for another search does not wait on the
        // mutex held here.
        Search search;
        {
            std::lock_guard lock(mutex_);
            // at() throws for an index that has not been asked yet.
            search = searches_.at(index);
        }
        // Each answer carries the number of the search it belongs to, so answering an older index
        // sends an older number; the same search can be answered more than once.
        search.completion(std::move(outcome), search.generation);
    }
    // With no search asked, searchCount() - 1 wraps and at() throws std::out_of_range.
    void answerLast(SearchOutcome outcome) { answer(searchCount() - 1, std::move(outcome)); }

    // Only counted; the counter is atomic so forgets() can read it without the mutex.
    void forgetAnswers() override { ++forgets_; }
    void commonExtensions(std::size_t count, ExtensionsCompletion completion) override {
        std::vector<std::string> answer = commonExtensionsAnswer;
        // Trims the canned list to `count`; a shorter list is passed on as it is.
        if (answer.size() > count) answer.resize(count);
        completion(std::move(answer));
    }
    int forgets() const { return forgets_; }

    std::vector<CopiesRequest> copiesRequests() const {
        std::lock_guard lock(mutex_);
        return copies_;
    }
    void answerCopies(std::size_t index, SearchOutcome outcome) {
        CopiesCompletion completion;
        {
            std::lock_guard lock(mutex_);
            // The completion is copied out so it runs after the lock is released, as in answer().
            completion = copies_.at(index).completion;
        }
        completion(std::move(outcome));
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::int64_t generation_ = 0;
    std::vector<Search> searches_;
    std::vector<CopiesRequest> copies_;
    std::atomic<int> forgets_ = 0;
};

// The name is the text after the last slash, e.g. "/docs/report.pdf" gives "report.pdf"; a path
// without a slash is its own name.
inline RankedRow row(std::uint32_t id, std::string path, RowOrigin origin = RowOrigin::mac()) {
    RankedRow r;
    r.id = id;
    r.path = std::move(path);
    const auto slash = r.path.rfind('/');
    r.name = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    r.origin = std::move(origin);
    return r;
}

// A catalog origin with a fixed id whose third argument is false; the offline notice tests use it.
inline RowOrigin offlineCatalog(std::string name = "Backup") {
    return RowOrigin::fromCatalog("cat-1", std::move(name), false);
}

// A negative total reports as many matches as rows; resultsOf({row(1, "/ab")}, 40) reports 40
// matches with one row. The time is always 0.01, which is why tests compare against
// State::results(..., 0.01).
inline SearchOutcome resultsOf(std::vector<RankedRow> rows, std::int64_t total = -1) {
    const auto count = total < 0 ? static_cast<std::int64_t>(rows.size()) : total;
    return SearchOutcome::results(std::move(rows), count, 0.01);
}

/// How often an observable notified.
template <class T>
struct NotificationCount {
    // The lambda captures `this`, so the counter has to stay where it was built while the
    // subscription it holds is alive.
    explicit NotificationCount(Observable<T>& observable)
        : subscription(observable.subscribe([this](const T&) { ++count; })) {}
    int count = 0;
    Subscription subscription;
};

struct OverlayFixture {
    // Shared pointers so the model and the tests both hold the same fakes.
    std::shared_ptr<FakeSearchEngine> engine = std::make_shared<FakeSearchEngine>();
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualSettleScheduler> settle = std::make_shared<ManualSettleScheduler>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    // Recents persist into the in-memory settings under these two keys.
    std::shared_ptr<RecentsStore> recents = std::make_shared<RecentsStore>(
        settings, "app.ulmaro.recentSearches", "app.ulmaro.recentFiles");
    std::shared_ptr<RecordingResultActions> actions = std::make_shared<RecordingResultActions>();
    /// Every opener call and hook, in order.
    std::vector<std::string> events;
    /// Why the opener fails; none: it opens.
    ActionFailure openFails;
    /// The lines the model gave the user's log.
    std::vector<std::string> logged;
    // Built in the constructor, after all the fakes above exist.
    std::shared_ptr<OverlayViewModel> model;
    RecentSearchEntry lastSearch;
    RecentFileEntry lastFile;

    // withEngine false hands the model a null engine and withRecents false a null recents store.
    // The opener logs "open <path>" and passes openFails to `done` when one is given; 1.2 is the
    // settle delay that the recording tests read back from the scheduler.
    explicit OverlayFixture(bool withEngine = true, bool withRecents = true) {
        model = OverlayViewModel::create(
            withEngine ? engine : nullptr,
            [this](const std::string& path, const ActionDone& done, const LateFailure&) {
                events.push_back("open " + path);
                if (done) done(openFails);
            },
            false, withRecents ? recents : nullptr, settle, 1.2, actions, mainQueue, clock);
        // Opening a path through the model logs "frecency", so tests can see whether ranking was
        // updated.
        model->onOpenedPath = [this](const std::string& path) {
            events.push_back("frecency " + path);
        };
        model->dismissAfterAction = [this] { events.push_back("dismiss"); };
        model->onActionFailed = [this](const std::string& line) { logged.push_back(line); };
        model->onRevealInCatalog = [this](const RankedRow& r) {
            events.push_back("catalog " + r.path);
        };
        // Logs what each record put in front (a clear logs nothing).
        recents->onChange = [this] {
            // Only a front entry that differs from the last one logged is written down, so a
            // clear, which empties the lists, logs nothing.
            const auto& searches = recents->recentSearches();
            const auto& files = recents->recentFiles();
            if (!searches.empty() && !(searches.front() == lastSearch)) {
                lastSearch = searches.front();
                events.push_back("search " + lastSearch.query + " " +
                                 std::to_string(lastSearch.resultCount));
            }
            if (!files.empty() && !(files.front() == lastFile)) {
                lastFile = files.front();
                events.push_back("file " + lastFile.path);
            }
        };
    }

    /// Types `text` and answers its search with `outcome`.
    void search(const std::string& text, SearchOutcome outcome) {
        // Types, answers the newest search and drains, so the answer is already applied when this
        // returns.
        model->updateQuery(text);
        engine->answerLast(std::move(outcome));
        mainQueue->drain();
    }
    // For tests that only need rows on screen; the text defaults to "q".
    void showRows(std::vector<RankedRow> rows, const std::string& text = "q",
                  std::int64_t total = -1) {
        search(text, resultsOf(std::move(rows), total));
    }
};

} // namespace ulmaro::test
