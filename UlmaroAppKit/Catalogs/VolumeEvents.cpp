/*
 * Turns mount-table changes into mount and unmount events on the main queue. `start` lists once on
 * the calling thread. A `Monitor` thread then polls the mount table for `POLLPRI` and an eventfd
 * for manual nudges, lists on each change and again after each `relistAfter` delay, and posts
 * every listing to `apply`, which compares it with `volumes_`. An optional `UDisksJobWatcher`
 * posts device names to `noteDevicesLeaving`. Every posted task holds a weak pointer to `alive_`,
 * so a task that runs after the object is destroyed does nothing.
 */
#include "UlmaroAppKit/Catalogs/VolumeEvents.h"

#include "UlmaroAppKit/Catalogs/UDisksBlocks.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Scanning/VolumeEnumerator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace ulmaro {

// The thread that waits for mount-table changes and lists the volumes after each.
struct VolumeEvents::Monitor {
    UniqueFd table;
    UniqueFd wake; // counts hand-made changes; the stop flag says whether to end
    // Checked right after each poll returns.
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Adds one to the eventfd counter, so several signals before the next read cause one wake. A
    // failed write is ignored.
    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
};

VolumeEvents::VolumeEvents(MainQueue& mainQueue, ListVolumes list, Options options)
    : mainQueue_(mainQueue), list_(std::move(list)), options_(std::move(options)) {}

// An empty `udisksBus`, rather than none, follows udisks2 on the system bus.
VolumeEvents::VolumeEvents(MainQueue& mainQueue)
    : VolumeEvents(mainQueue, systemVolumes, Options{.udisksBus = std::string()}) {}

// Resetting `udisks_` first joins the watcher's thread, so it posts nothing more. `stopping` is
// set before the wake, so the woken poll sees it and ends the loop without listing.
VolumeEvents::~VolumeEvents() {
    *alive_ = false;
    udisks_.reset();
    if (monitor_) {
        monitor_->stopping = true;
        monitor_->signal();
        if (monitor_->thread.joinable()) monitor_->thread.join();
    }
}

std::vector<MountedVolume> VolumeEvents::systemVolumes() {
    VolumeEnumerator::forgetProbes();
    return VolumeEnumerator::mountedVolumes();
}

// Runs on the calling thread in `start` and on the monitor thread afterwards.
std::vector<MountedVolume> VolumeEvents::listed() const {
    std::vector<MountedVolume> volumes = list_();
    // Where udisks2 answers, a drive it calls plugged in is external whatever sysfs said.
    if (options_.udisksBus)
        UDisksBlocks::applyHints(volumes, UDisksBlocks::systemHints(*options_.udisksBus));
    return volumes;
}

void VolumeEvents::start() {
    if (monitor_) return;
    // Volumes already mounted at `start` never get a did-mount.
    volumes_ = listed();
    if (options_.udisksBus) {
        std::weak_ptr<bool> alive = alive_;
        udisks_ = std::make_unique<UDisksJobWatcher>(
            *options_.udisksBus, [this, alive](const std::vector<std::string>& devices) {
                mainQueue_.post([this, alive, devices] {
                    if (alive.lock()) noteDevicesLeaving(devices);
                });
            });
        udisks_->start();
    }
    monitor_ = std::make_unique<Monitor>();
    // Non-blocking, so a read finds the counter and never waits on it.
    monitor_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // With no table, only the eventfd is polled.
    if (!options_.mountTable.empty())
        monitor_->table.reset(::open(options_.mountTable.c_str(), O_RDONLY | O_CLOEXEC));

    Monitor* monitor = monitor_.get();
    std::weak_ptr<bool> alive = alive_;
    monitor->thread = std::thread([this, monitor, alive] {
        using Steady = std::chrono::steady_clock;
        std::vector<Steady::time_point> due; // listings still to make, ascending
        auto listAndPost = [&] {
            auto now = listed();
            mainQueue_.post([this, alive, now = std::move(now)]() mutable {
                if (alive.lock()) apply(std::move(now));
            });
        };
        for (;;) {
            // With nothing due the poll waits indefinitely. Otherwise it waits until the earliest
            // due listing, and a time already past becomes 0 ms.
            int timeout = -1;
            if (!due.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due.front() -
                                                                                  Steady::now());
                timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            }
            pollfd fds[2] = {{monitor->wake.get(), POLLIN, 0}, {monitor->table.get(), POLLPRI, 0}};
            int ready = ::poll(fds, monitor->table ? 2 : 1, timeout);
            // Checked before anything else, so the destructor's wake never triggers a listing.
            if (monitor->stopping) return;
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (ready < 0) continue;
            bool changed = false;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                // Reading resets the counter to zero, so the next poll waits again.
                [[maybe_unused]] auto n = ::read(monitor->wake.get(), &count, sizeof count);
                changed = true;
            }
            if (monitor->table && (fds[1].revents & (POLLPRI | POLLERR))) {
                // The flag stays raised until the table is read again from the start.
                char buffer[4096];
                ::lseek(monitor->table.get(), 0, SEEK_SET);
                while (::read(monitor->table.get(), buffer, sizeof buffer) > 0) {
                }
                changed = true;
            }
            auto now = Steady::now();
            // A change lists at once and restarts the schedule, dropping earlier pending listings.
            // With delays of 1 s and 3 s, a change at t lists at t, t+1 and t+3; a second change
            // at t+2 lists at t+2, t+3 and t+5.
            if (changed) {
                listAndPost();
                due.clear();
                for (auto delay : options_.relistAfter)
                    due.push_back(now + std::chrono::duration_cast<Steady::duration>(delay));
                continue;
            }
            // Every overdue time is dropped together, so they cause a single listing.
            if (!due.empty() && due.front() <= now) {
                while (!due.empty() && due.front() <= now)
                    due.erase(due.begin());
                listAndPost();
            }
        }
    });
}

// Does nothing before `start`.
void VolumeEvents::noteMountTableChanged() {
    if (monitor_) monitor_->signal();
}

// Matches each volume's device against the kernel names and skips volumes with no device.
// `volumes_` is left unchanged, so `apply` emits will-unmount again once the volume leaves a
// listing.
void VolumeEvents::noteDevicesLeaving(const std::vector<std::string>& devices) {
    std::vector<std::string> leaving;
    for (const auto& volume : volumes_)
        if (!volume.device.empty() &&
            std::find(devices.begin(), devices.end(), volume.device) != devices.end())
            leaving.push_back(volume.mountPath);
    for (const auto& path : leaving)
        willUnmount_.emit(path);
}

// A volume is identified by mount path and UUID together, so a UUID that changes at the same path
// counts as one volume gone and one arrived.
void VolumeEvents::apply(std::vector<MountedVolume> now) {
    auto sameVolume = [](const MountedVolume& a, const MountedVolume& b) {
        return a.mountPath == b.mountPath && a.uuid == b.uuid;
    };
    auto holds = [&](const std::vector<MountedVolume>& list, const MountedVolume& v) {
        return std::any_of(list.begin(), list.end(),
                           [&](const MountedVolume& x) { return sameVolume(x, v); });
    };
    std::vector<std::string> gone;
    for (const auto& old : volumes_)
        if (!holds(now, old)) gone.push_back(old.mountPath);
    std::vector<MountedVolume> arrived;
    for (const auto& v : now)
        if (!holds(volumes_, v)) arrived.push_back(v);

    // Emitted synchronously while `volumes_` still holds the old list, so observers still see the
    // volume in `volumes()`.
    for (const auto& path : gone)
        willUnmount_.emit(path);
    volumes_ = std::move(now);
    std::weak_ptr<bool> alive = alive_;
    // Posted after `volumes_` is replaced. All did-unmount tasks are queued before any did-mount
    // task.
    for (const auto& path : gone)
        mainQueue_.post([this, alive, path] {
            if (alive.lock()) didUnmount_.emit(path);
        });
    for (const auto& volume : arrived)
        mainQueue_.post([this, alive, volume] {
            if (alive.lock()) didMount_.emit(volume);
        });
}

} // namespace ulmaro
