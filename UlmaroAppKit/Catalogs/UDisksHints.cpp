/*
 * Reads udisks2's HintSystem for each block device straight into a map from kernel name to hint.
 * It opens a private system-bus connection, makes one GetManagedObjects call with a one-second
 * timeout, and closes the connection before reading the reply. An object is skipped when it lacks
 * a Block interface, a Device file or a HintSystem value. `apply` then clears `isInternal` for
 * each volume whose device is hinted false.
 */
#include "UlmaroAppKit/Catalogs/UDisksHints.h"

#include "UlmaroAppKit/Platform/PrivateBusConnection.h"

#include <gio/gio.h>
#include <memory>
#include <string_view>

namespace ulmaro {
namespace {

// A listing is made on every mount change; a udisks2 that hangs must not hold it long.
constexpr int hintsTimeoutMs = 1000;

struct HintsVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using HintsVariant = std::unique_ptr<GVariant, HintsVariantUnref>;

std::string kernelNameOf(std::string_view deviceFile) {
    const auto slash = deviceFile.rfind('/');
    return std::string(slash == std::string_view::npos ? deviceFile : deviceFile.substr(slash + 1));
}

} // namespace

std::map<std::string, bool> UDisksHints::systemHints(const std::string& busAddress) {
    std::map<std::string, bool> hints;
    GDBusConnection* connection = connectPrivately(G_BUS_TYPE_SYSTEM, busAddress);
    if (connection == nullptr) return hints;
    HintsVariant reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
        "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
        G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, hintsTimeoutMs, nullptr,
        nullptr));
    // The reply does not depend on the connection, so the connection is closed and released before
    // the reply is parsed.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!reply) return hints;
    HintsVariant managed(g_variant_get_child_value(reply.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, managed.get());
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        HintsVariant owned(interfaces);
        HintsVariant block(g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Block",
                                                  G_VARIANT_TYPE("a{sv}")));
        if (!block) continue;
        HintsVariant file(g_variant_lookup_value(block.get(), "Device", G_VARIANT_TYPE_BYTESTRING));
        gboolean system = TRUE;
        // Both the device file and the hint are needed; when either is missing, the object adds
        // nothing.
        if (!file || !g_variant_lookup(block.get(), "HintSystem", "b", &system)) continue;
        std::string name = kernelNameOf(g_variant_get_bytestring(file.get()));
        // An empty kernel name is dropped. A later object with the same name overwrites an earlier
        // one.
        if (!name.empty()) hints[name] = system != FALSE;
    }
    return hints;
}

void UDisksHints::apply(std::vector<MountedVolume>& volumes,
                        const std::map<std::string, bool>& hints) {
    for (auto& volume : volumes) {
        const auto hint = hints.find(volume.device);
        // Only a false hint changes a volume. A true hint never makes a volume internal.
        if (hint != hints.end() && !hint->second) volume.isInternal = false;
    }
}

} // namespace ulmaro
