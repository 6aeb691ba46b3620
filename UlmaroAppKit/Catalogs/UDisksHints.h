#pragma once

#include "UlmaroKit/Scanning/MountedVolume.h"

#include <map>
#include <string>
#include <vector>

namespace ulmaro {

/// What udisks2 says of each block device's place: its "HintSystem" (false for a device
/// of a drive that is plugged in rather than built in, whatever bus it is on).
struct UDisksHints {
    /// Kernel name ("sdb1", "mmcblk0p1") → HintSystem, as udisks2 on the bus at `busAddress`
    /// (empty: the system bus) lists them now; empty when no bus or no udisks2 answers.
    static std::map<std::string, bool> systemHints(const std::string& busAddress);
    /// A volume whose device udisks2 calls no system device is not internal; the others keep
    /// what sysfs said.
    static void apply(std::vector<MountedVolume>& volumes,
                      const std::map<std::string, bool>& hints);
};

} // namespace ulmaro
