/*
 * Follows udisks2 jobs on a bus of its own thread and reports the kernel names of the block
 * devices a starting job will unmount, eject or power off. `start` makes a `Listener` whose thread
 * connects privately, subscribes to the object manager's `InterfacesAdded` signal in a GLib
 * context of its own, and then runs that context's loop. The listener's state moves once from
 * starting to listening or failed under a mutex and condition variable, and `waitUntilListening`
 * blocks on that change. Destroying the listener cancels pending calls, quits the loop and joins
 * the thread before freeing the GLib objects.
 */
#include "UlmaroAppKit/Catalogs/UDisksJobWatcher.h"

#include "UlmaroAppKit/Catalogs/UDisksBlocks.h"
#include "UlmaroAppKit/Platform/PrivateBusConnection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gio/gio.h>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace ulmaro {
namespace {

constexpr const char* service = "org.freedesktop.UDisks2";
constexpr const char* managerPath = "/org/freedesktop/UDisks2";
constexpr const char* jobInterface = "org.freedesktop.UDisks2.Job";
// Bounds the `UDisksBlocks::list` call made inside `signalled`; the listener loop handles no other
// signal until it returns.
constexpr int callTimeoutMs = 2000;

// Lets `Variant` release its value on every early return in `signalled`.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The kernel names of the block devices that are `objects` (block objects) or lie on them
// (drive objects), as udisks2 lists them now.
std::vector<std::string> blockDevicesOf(GDBusConnection* connection,
                                        const std::set<std::string>& objects) {
    std::vector<std::string> devices;
    // A block matches when its own object or its drive's object is among the job's objects, so a
    // drive job yields every block on that drive. The linear search keeps the list order and skips
    // repeated names.
    for (const auto& block : UDisksBlocks::list(connection, callTimeoutMs))
        if ((objects.contains(block.object) || objects.contains(block.drive)) &&
            std::find(devices.begin(), devices.end(), block.name) == devices.end())
            devices.push_back(block.name);
    return devices;
}

} // namespace

// Held in a `unique_ptr`, so its address stays fixed for the thread lambda and for the `this`
// passed to the signal subscription.
struct UDisksJobWatcher::Listener {
    enum class State { starting, listening, failed };

    // A private context keeps the loop and the signal dispatch on the listener thread, away from
    // the global default context.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GCancellable* cancellable = g_cancellable_new();
    OnLeaving onLeaving;
    std::thread thread;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    // Changes once from `starting`; `waitUntilListening` reads it under `lock`.
    State state = State::starting;

    // Cancelling first makes a blocking connect or `GetId` call in `run` return, so the join below
    // cannot hang on it. The GLib objects are freed only after the join, because the thread uses
    // them until then.
    ~Listener() {
        g_cancellable_cancel(cancellable);
        // A quit that waits in the context: it ends the loop even if it has not run yet.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer running) {
                g_main_loop_quit(static_cast<GMainLoop*>(running));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        // If `run` never reaches the loop, the source is never dispatched and goes away with the
        // context.
        g_source_attach(quit, context);
        g_source_unref(quit);
        if (thread.joinable()) thread.join();
        g_object_unref(cancellable);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Notifies after releasing the lock, so woken waiters do not block on it again.
    void settle(State now) {
        {
            std::lock_guard guard(lock);
            state = now;
        }
        changed.notify_all();
    }

    void run(const std::string& busAddress) {
        // The connection and the subscription bind to the context that is thread-default here, so
        // `signalled` is dispatched by `g_main_loop_run` below.
        g_main_context_push_thread_default(context);
        GDBusConnection* connection = connectPrivately(G_BUS_TYPE_SYSTEM, busAddress, cancellable);
        guint subscription = 0;
        if (connection != nullptr)
            subscription = g_dbus_connection_signal_subscribe(
                connection, service, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                managerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Listener::signalled, this,
                nullptr);
        // The subscription's match rule, and GDBus's lookup of who owns the service name, go
        // out without waiting: a job announced before the bus has them would be lost. One
        // call answered after both (the bus answers in order) means they are in place.
        if (subscription != 0)
            if (GVariant* id = g_dbus_connection_call_sync(
                    connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, cancellable, nullptr))
                g_variant_unref(id);
        // The result of `GetId` is not checked: a failed or cancelled call still settles as
        // listening once the subscription exists.
        settle(subscription != 0 ? State::listening : State::failed);
        // Blocks until the quit source queued by the destructor runs.
        if (subscription != 0) g_main_loop_run(loop);
        if (connection != nullptr) {
            if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection, subscription);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Must pair with the push above on the same thread.
        g_main_context_pop_thread_default(context);
    }

    // Runs on the listener thread. For example, a job with `Operation` "drive-eject" whose
    // `Objects` holds one drive path becomes the names of all blocks on that drive, passed to
    // `onLeaving`.
    static void signalled(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
        // Checking the signature first makes the child and lookup calls below safe on a malformed
        // signal.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) return;
        Variant interfaces(g_variant_get_child_value(parameters, 1));
        Variant job(
            g_variant_lookup_value(interfaces.get(), jobInterface, G_VARIANT_TYPE("a{sv}")));
        if (!job) return;
        const gchar* operation = nullptr;
        // "&s" borrows the string from `job`, which stays alive for the whole function.
        if (!g_variant_lookup(job.get(), "Operation", "&s", &operation) ||
            !takesDeviceAway(operation))
            return;
        Variant objects(g_variant_lookup_value(job.get(), "Objects", G_VARIANT_TYPE("ao")));
        if (!objects) return;
        std::set<std::string> paths;
        GVariantIter iter;
        g_variant_iter_init(&iter, objects.get());
        const gchar* path = nullptr;
        while (g_variant_iter_next(&iter, "&o", &path))
            paths.insert(path);
        // A job with no objects makes no bus call.
        if (paths.empty()) return;
        auto devices = blockDevicesOf(connection, paths);
        auto* listener = static_cast<Listener*>(self);
        // Called on the listener thread, so a receiver must move to its own thread; `VolumeEvents`
        // posts to its main queue.
        if (!devices.empty() && listener->onLeaving) listener->onLeaving(devices);
    }
};

UDisksJobWatcher::UDisksJobWatcher(std::string busAddress, OnLeaving onLeaving)
    : busAddress_(std::move(busAddress)), onLeaving_(std::move(onLeaving)) {}

// Destroying `listener_` quits its loop and joins its thread.
UDisksJobWatcher::~UDisksJobWatcher() = default;

// A second call does nothing, even after a failed start.
void UDisksJobWatcher::start() {
    if (listener_) return;
    listener_ = std::make_unique<Listener>();
    listener_->onLeaving = onLeaving_;
    Listener* listener = listener_.get();
    // The thread gets the listener and its own copy of the address, so it never reads the
    // watcher's members.
    listener->thread = std::thread([listener, address = busAddress_] { listener->run(address); });
}

// Returns false before `start`, on failure, or when the timeout ends while the state is still
// starting. The predicate also covers a state that settled before the wait began.
bool UDisksJobWatcher::waitUntilListening(double timeoutSeconds) const {
    if (!listener_) return false;
    std::unique_lock guard(listener_->lock);
    listener_->changed.wait_for(guard, std::chrono::duration<double>(timeoutSeconds),
                                [&] { return listener_->state != Listener::State::starting; });
    return listener_->state == Listener::State::listening;
}

// Needs an exact match; any other operation, such as a mount, is ignored.
bool UDisksJobWatcher::takesDeviceAway(const std::string& operation) {
    return operation == "filesystem-unmount" || operation == "drive-eject" ||
           operation == "drive-power-off";
}

} // namespace ulmaro
