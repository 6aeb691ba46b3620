#pragma once

#include "UlmaroKit/Scanning/MountedVolume.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace ulmaro {

/// The block devices udisks2 lists, and what it says of each one's place: its
/// "HintSystem", false for a device of a drive that is plugged in rather than built in,
/// whatever bus it is on.
struct UDisksBlocks {
    struct Block {
        std::string object; // "/org/freedesktop/UDisks2/block_devices/sdb1"
        std::string name;   // the kernel's: "sdb1"
        std::string drive;  // its drive's object, or "/"
        std::optional<bool> hintSystem;
    };

    /// The blocks udisks2 lists over `connection` now; none when it does not answer within
    /// `timeoutMs`.
    static std::vector<Block> list(GDBusConnection* connection, int timeoutMs);

    /// Kernel name → HintSystem, from udisks2 on the bus at `busAddress` (empty: the system
    /// bus); empty when no bus or no udisks2 answers.
    static std::map<std::string, bool> systemHints(const std::string& busAddress);
    /// A volume whose device udisks2 calls no system device is not internal; the others keep
    /// what sysfs said.
    static void applyHints(std::vector<MountedVolume>& volumes,
                           const std::map<std::string, bool>& hints);
};

} // namespace ulmaro
