#include "UlmaroAppKit/Indexing/UnwatchedCheck.h"

#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Indexing/IndexHealth.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroAppKit/Platform/ForegroundWork.h"
#include "UlmaroKit/Platform/BackgroundPriority.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace ulmaro {
namespace {

std::uint64_t wallClockNanoseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

bool liesAtOrUnder(const std::string& path, const std::string& folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Both lists sorted: every folder of either once, none below another.
std::vector<std::string> highestOfBoth(const std::vector<std::string>& a,
                                       const std::vector<std::string>& b) {
    std::vector<std::string> both;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    std::vector<std::string> highest;
    for (auto& folder : both)
        if (highest.empty() || !liesAtOrUnder(folder, highest.back()))
            highest.push_back(std::move(folder));
    return highest;
}

// What a layout of the folders depends on besides the index.
std::size_t layoutKey(const UnwatchedCheck::Round& round, const std::vector<std::string>& folders) {
    std::size_t key = 0;
    const auto mix = [&key](std::string_view text) {
        key = (key ^ std::hash<std::string_view>{}(text)) * 0x100000001b3ull + text.size();
    };
    for (const auto& text : {round.root, round.ownDirectory, round.indexName, round.catalogsRoot})
        mix(text);
    for (const auto& path : round.policy.excluded)
        mix(path);
    mix({});
    for (const auto& folder : folders)
        mix(folder);
    return key;
}

// One check's work on `pool`.
std::optional<std::vector<std::string>>
sweepOn(WorkerPool& pool, const UnwatchedCheck::Round& round,
        const std::vector<std::string>& folders, UnwatchedCheck::Layout& layout,
        std::uint64_t since, std::size_t& counted, const std::atomic<bool>* cancel,
        std::vector<std::string>* takenWhole) {
    CatchUpSweep::Options options;
    options.cap = round.cap;
    options.takenWhole = takenWhole;
    options.unwatched = &folders;
    options.unwatchedFolders = &counted;
    options.pool = &pool;
    // The searches typed meanwhile are what the user waits for: the sweep waits for them,
    // and for their paint.
    options.pause = [cancel] { ForegroundWork::waitWhileBusy(cancel); };
    options.drops = [&](std::string_view path) {
        return !IndexCoordinator::keepsChange(path, round.policy, round.ownDirectory,
                                              round.indexName, round.catalogsRoot);
    };
    // The sweep asks the policy itself before this: only the filter's own part is left.
    options.dropsInside = [&](std::string_view folder) {
        thread_local std::string inside; // asked of every folder: no allocation each time
        inside.assign(folder);
        inside += '/';
        return IndexCoordinator::isHighChurnNoise(inside) ||
               (!round.catalogsRoot.empty() && inside.starts_with(round.catalogsRoot + '/'));
    };
    const std::size_t key = layoutKey(round, folders);
    if (!layout.plan || layout.store.lock() != round.store || layout.key != key) {
        layout = {};
        layout.plan =
            CatchUpSweep::planUnwatched(*round.store, round.root, round.policy, options, cancel);
        if (!layout.plan) return std::nullopt;
        layout.store = round.store;
        layout.key = key;
    }
    options.plan = layout.plan.get();
    return CatchUpSweep::changesSince(*round.store, round.root, round.policy, since, options,
                                      cancel);
}

} // namespace

UnwatchedCheck::UnwatchedCheck(MainQueue& mainQueue, TimerService& timers, const Clock& clock,
                               std::shared_ptr<SerialQueue> queue, Hooks hooks)
    : mainQueue_(mainQueue), timers_(timers), clock_(clock), queue_(std::move(queue)),
      hooks_(std::move(hooks)), self_(std::make_shared<UnwatchedCheck*>(this)) {}

UnwatchedCheck::~UnwatchedCheck() {
    *cancel_ = true;
}

void UnwatchedCheck::watchingFrom(std::uint64_t since, std::size_t budget) {
    seenUntil_ = since;
    budget_ = budget;
}

void UnwatchedCheck::start() {
    if (!timer_) {
        std::weak_ptr<UnwatchedCheck*> weak = self_;
        // Also while every folder is watched: a limit lowered meanwhile is read then.
        timer_ = timers_.scheduleRepeating(Seconds(interval), [weak] {
            if (auto self = weak.lock()) (*self)->check(false);
        });
    }
    check(false);
}

void UnwatchedCheck::summoned() {
    check(true);
}

void UnwatchedCheck::stop() {
    timer_.reset();
    *cancel_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    inFlight_ = false;
    short_ = false;
    toldWords_.reset();
    lastChecked_ = {};
    layout_ = std::make_shared<Layout>();
}

bool UnwatchedCheck::readBudget() {
    const std::size_t budget = hooks_.readBudget ? hooks_.readBudget() : 0;
    if (budget == 0 || budget == budget_) return false;
    budget_ = budget;
    ++budgetChanges_;
    if (hooks_.budgetChanged) hooks_.budgetChanged(budget);
    if (short_ && hooks_.wordsChanged) hooks_.wordsChanged();
    return true;
}

void UnwatchedCheck::check(bool summoned) {
    const bool budgetChanged = readBudget();
    if (inFlight_) return;
    if (summoned && lastEnded_ && clock_.now() - *lastEnded_ < Seconds(quietAfterCheck)) return;
    std::optional<Round> round = hooks_.round ? hooks_.round() : std::nullopt;
    if (!round) return;
    // Room another program gave back is found by trying (no limit changed to tell of it);
    // the folders that get a watch are looked at once more by the next check.
    if (!budgetChanged && !round->coverage.unwatched.empty() && hooks_.lookForRoom)
        hooks_.lookForRoom();
    if (round->coverage.unwatched.empty() && lastChecked_.empty()) {
        // Every folder has its watch: they are the folders there are, should a limit lowered
        // later leave some without one before a check has counted them.
        folders_ = round->coverage.watched;
        return;
    }
    // A summon waits for this: the lists are handed on, not copied, and merged on the
    // check's queue.
    SharedPaths before = std::exchange(lastChecked_, round->coverage.unwatched);
    inFlight_ = true;
    const std::uint64_t startedAt = wallClockNanoseconds();
    std::weak_ptr<UnwatchedCheck*> weak = self_;
    // One check at a time: the layout is the running check's alone.
    queue_->async([weak, main = &mainQueue_, round = std::move(*round), before = std::move(before),
                   layout = layout_, since = seenUntil_, startedAt, cancel = cancel_] {
        // A folder watched since the last check is looked at once more: what changed in it
        // before its watch was on has not been seen.
        // Strings only while the check runs: the idle app keeps the compact list alone.
        const std::vector<std::string> now = round.coverage.unwatched.strings();
        const bool again = !before.empty() && !(before == round.coverage.unwatched);
        const std::vector<std::string> merged =
            again ? highestOfBoth(now, before.strings()) : std::vector<std::string>{};
        const std::vector<std::string>& folders = again ? merged : now;
        // The folders counted are those of the watches and trees of one coverage, unless the
        // check looks again at trees watched since (counted by both).
        const std::size_t watchedThen =
            !again || merged == now ? round.coverage.watched : unknownTotal;
        std::size_t counted = 0;
        std::vector<std::string> takenWhole;
        auto paths = sweep(round, folders, *layout, since, counted, cancel.get(), &takenWhole);
        // The sweep's children lists (8 bytes an entry of the index) lie freed below the
        // layout it keeps: given back, or the idle app holds them until the next check.
        returnFreeMemory();
        if (*cancel) return;
        // Folders new since the index are counted once each, as the highest left out.
        const std::size_t total = watchedThen == unknownTotal
                                      ? unknownTotal
                                      : watchedThen + std::max(counted, folders.size());
        main->post([weak, paths = std::move(paths), takenWhole = std::move(takenWhole), total,
                    startedAt, cancel]() mutable {
            if (auto self = weak.lock(); self && !*cancel)
                (*self)->finish(std::move(paths), std::move(takenWhole), total, startedAt);
        });
    });
}

std::optional<std::vector<std::string>>
UnwatchedCheck::sweep(const Round& round, const std::vector<std::string>& folders, Layout& layout,
                      std::uint64_t since, std::size_t& counted, const std::atomic<bool>* cancel,
                      std::vector<std::string>* takenWhole) {
    // Threads of its own, made for this check at the lowest priority: a search typed meanwhile
    // keeps every thread of the shared pool (one of them waiting in the check would be a
    // helper fewer), and neither it nor the panel's paint waits behind the check.
    std::optional<std::vector<std::string>> paths;
    std::exception_ptr failure;
    std::thread sweeping([&] {
        lowerThisThreadsPriority();
        try {
            WorkerPool own(threads);
            paths = sweepOn(own, round, folders, layout, since, counted, cancel, takenWhole);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    sweeping.join();
    if (failure) std::rethrow_exception(failure);
    return paths;
}

void UnwatchedCheck::finish(std::optional<std::vector<std::string>> paths,
                            std::vector<std::string> takenWhole, std::size_t total,
                            std::uint64_t startedAt) {
    inFlight_ = false;
    lastEnded_ = clock_.now();
    if (hooks_.found) hooks_.found(std::move(paths), std::move(takenWhole));
    seenUntil_ = startedAt;
    const WatchCoverage coverage = hooks_.coverage ? hooks_.coverage() : WatchCoverage{};
    folders_ = total != unknownTotal
                   ? total
                   : std::max(folders_, coverage.watched + coverage.unwatched.size());
    short_ = !coverage.unwatched.empty();
    say();
    // The owner refreshes its menu and panel for the words: a check that ends while the user
    // types tells only words that changed.
    std::optional<std::string> words = shortage(coverage);
    if (words == toldWords_) return;
    toldWords_ = std::move(words);
    if (hooks_.wordsChanged) hooks_.wordsChanged();
}

std::optional<std::string> UnwatchedCheck::shortage(const WatchCoverage& coverage) const {
    // The watches held as asked, not as the last check found them: a limit raised or lowered
    // since shows at once. Only the count of the folders waits for a check.
    if (folders_ == 0 || coverage.unwatched.empty()) return std::nullopt;
    const std::size_t folders = std::max(folders_, coverage.watched + coverage.unwatched.size());
    // The limit the watches held keep to: one read since, which the watcher has yet to
    // follow, would make the advice ask for what is already allowed.
    const std::size_t budget = coverage.budget != 0 ? coverage.budget : budget_;
    std::string sentence = WatchShortage::sentence(coverage.watched, folders, budget,
                                                   coverage.othersHold, coverage.othersAtMost);
    sentence.front() = 'L';
    return sentence;
}

void UnwatchedCheck::say() {
    if (!hooks_.writeError) return;
    const WatchCoverage coverage = hooks_.coverage ? hooks_.coverage() : WatchCoverage{};
    // The watcher has yet to follow a budget read anew: a later check says how it went.
    if (coverage.budget != 0 && coverage.budget != budget_) return;
    if (const auto sentence = shortage(coverage)) {
        if (saidShort_ && saidAt_ == budgetChanges_) return;
        std::string line = *sentence;
        line.front() = 'l';
        hooks_.writeError("Ulmaro: " + line);
        saidAt_ = budgetChanges_;
        saidShort_ = true;
    } else if (saidShort_) {
        hooks_.writeError("Ulmaro: live updates watch every folder again "
                          "(fs.inotify.max_user_watches is " +
                          IndexHealth::count(static_cast<std::int64_t>(budget_)) + ").");
        saidShort_ = false;
    }
}

} // namespace ulmaro
