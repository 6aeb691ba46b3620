/*
 * Shows items in the user's file manager, trying two routes in turn. The first is one `ShowItems`
 * call over a private session-bus connection. If that gets no reply, each distinct parent folder
 * is opened through GIO's default folder handler, and any folder that handler cannot open goes to
 * `runXdgOpen`. The failures of all folders collapse into one message. A shared flag lets at most
 * one late xdg-open failure reach the caller, and none at all once a failure was already returned.
 */
#include "UlmaroAppKit/Platform/FileManagerReveal.h"

#include "UlmaroAppKit/Platform/FileUri.h"
#include "UlmaroAppKit/Platform/PrivateBusConnection.h"
#include "UlmaroAppKit/Platform/XdgOpen.h"

#include <algorithm>
#include <atomic>
#include <gio/gio.h>
#include <memory>

namespace ulmaro {
namespace {

// Each call opens, closes and releases its own connection, so no bus state carries over between
// reveals. Any error counts only as "no reply" and leads to the folder route.
bool showItems(const std::vector<std::string>& uris) {
    GDBusConnection* connection = connectPrivately(G_BUS_TYPE_SESSION);
    if (connection == nullptr) return false;
    GVariantBuilder items;
    // Fills the `as` array, the first argument of `ShowItems`. The second argument, the startup
    // id, is passed empty.
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris)
        g_variant_builder_add(&items, "s", uri.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return reply != nullptr;
}

// Through the folder handler GIO knows, else through xdg-open, which may know one of the
// desktop's own.
XdgOpenOutcome openFolder(GAppInfo* handler, const std::string& folder,
                          LateXdgOpenFailure failedLater) {
    // Without a handler, or when the folder has no URI, the folder goes straight to xdg-open.
    if (handler != nullptr)
        if (auto uri = fileUri(folder)) {
            // A one-element list on the stack that points into `uri`'s buffer. Both only need to
            // stay valid during the launch call.
            GList one{uri->data(), nullptr, nullptr};
            GError* error = nullptr;
            const bool launched = g_app_info_launch_uris(handler, &one, nullptr, &error) != FALSE;
            if (error != nullptr) g_error_free(error);
            // A launch failure is not reported here. It falls through to xdg-open, and only that
            // outcome can fail the folder.
            if (launched) return {};
        }
    return runXdgOpen(folder, "folders", std::move(failedLater));
}

/// What the user needs to hear of folders that did not open.
std::string revealFailure(const XdgOpenOutcome& failed, bool anyHandler) {
    // Nothing on the bus and nothing for folders.
    if (!anyHandler && failed.noApplication) return "no file manager is installed";
    // A failure of "xyz" becomes "no file manager answered, and xyz".
    return "no file manager answered, and " + failed.failure.value_or("the folder did not open");
}

ActionFailure openFolders(const std::vector<std::string>& folders, LateFailure failedLater) {
    GAppInfo* handler = g_app_info_get_default_for_type("inode/directory", FALSE);
    const bool anyHandler = handler != nullptr;
    // One reveal, one failure, although several folders' xdg-opens may each give up.
    auto told = std::make_shared<std::atomic<bool>>(false);
    LateXdgOpenFailure late;
    // `late` stays empty when the caller gave no `failedLater`, so xdg-open then has no one to
    // tell.
    if (failedLater)
        late = [failedLater = std::move(failedLater), anyHandler,
                told](const XdgOpenOutcome& outcome) {
            // `exchange` returns the old value. Only the first give-up reports, however many
            // folders' xdg-opens fail.
            if (!told->exchange(true)) failedLater(revealFailure(outcome, anyHandler));
        };
    XdgOpenOutcome failed;
    for (const auto& folder : folders)
        if (auto outcome = openFolder(handler, folder, late); outcome.failure && !failed.failure)
            failed = outcome;
    if (handler != nullptr) g_object_unref(handler);
    if (!failed.failure) return std::nullopt;
    // Marks the failure as told, so a later give-up does not repeat a failure already returned.
    told->store(true);
    return revealFailure(failed, anyHandler);
}

} // namespace

std::vector<std::string> distinctParentFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        std::string_view trimmed = path;
        // Trailing slashes are trimmed, but a lone "/" is kept.
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.remove_suffix(1);
        const auto slash = trimmed.rfind('/');
        if (slash == std::string_view::npos) continue;
        // "/home/a/x.pdf" gives "/home/a", and "/x.pdf" gives "/" because the slash is at 0. A
        // name with no slash was already skipped.
        std::string folder(trimmed.substr(0, slash == 0 ? 1 : slash));
        // A linear search keeps folders in order of first appearance. The cost grows with the
        // square of the count.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    return folders;
}

ActionFailure revealInFileManager(const std::vector<std::string>& paths, LateFailure failedLater) {
    std::vector<std::string> uris;
    for (const auto& path : paths)
        if (auto uri = fileUri(path)) uris.push_back(std::move(*uri));
    if (uris.empty()) return "its path cannot be shown";
    if (showItems(uris)) return std::nullopt;
    return openFolders(distinctParentFolders(paths), std::move(failedLater));
}

} // namespace ulmaro
