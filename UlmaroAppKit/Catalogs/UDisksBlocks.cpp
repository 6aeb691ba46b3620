/*
 * Asks udisks2 over D-Bus for all the objects it manages and reads the Block interface of each
 * into a `Block`. A `Block` holds the object path, the kernel name of the device file, the drive's
 * object ("/" when none is given) and HintSystem when present. `systemHints` opens a private
 * system-bus connection, lists the blocks with a one-second timeout, keeps the ones that carry a
 * hint, then closes the connection. `applyHints` can only ever clear `isInternal`.
 */
#include "UlmaroAppKit/Catalogs/UDisksBlocks.h"

#include "UlmaroAppKit/Platform/PrivateBusConnection.h"

#include <gio/gio.h>
#include <memory>
#include <string_view>

namespace ulmaro {
namespace {

// A listing is made on every mount change; a udisks2 that hangs must not hold it long.
constexpr int hintsTimeoutMs = 1000;

struct BlocksVariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using BlocksVariant = std::unique_ptr<GVariant, BlocksVariantUnref>;

// "/dev/sdb1" gives "sdb1". A path ending in "/" gives an empty name.
std::string kernelNameOf(std::string_view deviceFile) {
    const auto slash = deviceFile.rfind('/');
    return std::string(slash == std::string_view::npos ? deviceFile : deviceFile.substr(slash + 1));
}

} // namespace

std::vector<UDisksBlocks::Block> UDisksBlocks::list(GDBusConnection* connection, int timeoutMs) {
    std::vector<Block> blocks;
    // A synchronous call: an error, a timeout or a reply of any other type gives a null reply.
    BlocksVariant reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.UDisks2", "/org/freedesktop/UDisks2",
        "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
        G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr));
    if (!reply) return blocks;
    // Child 0 of the reply tuple is the object-to-interfaces dictionary.
    BlocksVariant managed(g_variant_get_child_value(reply.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, managed.get());
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    // "&o" borrows the path from `managed`, while "@" hands over a new reference to the
    // interfaces, which `owned` releases.
    while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        BlocksVariant owned(interfaces);
        BlocksVariant block(g_variant_lookup_value(interfaces, "org.freedesktop.UDisks2.Block",
                                                   G_VARIANT_TYPE("a{sv}")));
        // Objects without a Block interface, such as the drives themselves, are skipped.
        if (!block) continue;
        BlocksVariant file(
            g_variant_lookup_value(block.get(), "Device", G_VARIANT_TYPE_BYTESTRING));
        if (!file) continue;
        Block listed{path, kernelNameOf(g_variant_get_bytestring(file.get())), "/", std::nullopt};
        const gchar* drive = nullptr;
        // The borrowed drive path is copied into the block before `block` is released.
        if (g_variant_lookup(block.get(), "Drive", "&o", &drive)) listed.drive = drive;
        gboolean system = TRUE;
        // The hint stays unset when udisks2 does not report one.
        if (g_variant_lookup(block.get(), "HintSystem", "b", &system))
            listed.hintSystem = system != FALSE;
        if (!listed.name.empty()) blocks.push_back(std::move(listed));
    }
    return blocks;
}

std::map<std::string, bool> UDisksBlocks::systemHints(const std::string& busAddress) {
    std::map<std::string, bool> hints;
    GDBusConnection* connection = connectPrivately(G_BUS_TYPE_SYSTEM, busAddress);
    if (connection == nullptr) return hints;
    for (const Block& block : list(connection, hintsTimeoutMs))
        if (block.hintSystem) hints[block.name] = *block.hintSystem;
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return hints;
}

void UDisksBlocks::applyHints(std::vector<MountedVolume>& volumes,
                              const std::map<std::string, bool>& hints) {
    for (auto& volume : volumes) {
        const auto hint = hints.find(volume.device);
        // Only a false hint changes a volume. A true hint never makes a volume internal.
        if (hint != hints.end() && !hint->second) volume.isInternal = false;
    }
}

} // namespace ulmaro
