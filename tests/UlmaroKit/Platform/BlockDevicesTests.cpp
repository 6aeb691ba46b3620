#include "UlmaroKit/Platform/BlockDevices.h"
#include "support/DeviceTree.h"

#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::DeviceTree;

// A laptop with a built-in card reader: its disk, an SD card and a memory stick in the
// readers (removable 0, as their drivers say), a soldered eMMC, a USB stick and a disk that
// says it is removable.
const std::vector<DeviceTree::Device> readerDevices = {
    {"nvme0n1p2", "259:2", "pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2", true, false, "",
     ""},
    {"sda1", "8:1", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", true,
     false, "", ""},
    {"mmcblk0p1", "179:1",
     "pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1", true,
     false, "", ""},
    {"mmcblk1", "179:8", "platform/fe340000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", false,
     false, "", ""},
    {"mspblk0", "252:0",
     "pci0000:00/0000:00:1c.2/0000:03:00.0/memstick0/memstick0:0001/block/mspblk0", false, false,
     "", ""},
    {"sdb1", "8:17",
     "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", true,
     false, "", ""},
    {"sdc", "8:32", "pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0/block/sdc", false, true,
     "", ""},
};

TEST(BlockDevicesInternal, PluggedMediaAreExternalWhateverRemovableSays) {
    const DeviceTree tree(readerDevices);
    const auto devices = tree.sys() / "devices";
    std::ofstream(devices / "pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa/type")
        << "SD\n";
    std::ofstream(devices / "platform/fe340000.mmc/mmc_host/mmc1/mmc1:0001/type") << "MMC\n";
    const BlockDevices blocks(tree.dev(), tree.sys());

    const std::pair<const char*, bool> cases[] = {
        {"nvme0n1p2", true}, {"sda1", true},  {"mmcblk0p1", false}, {"mmcblk1", true},
        {"mspblk0", false},  {"sdb1", false}, {"sdc", false},       {"sdz9", false},
    };
    for (const auto& [name, internal] : cases)
        EXPECT_EQ(blocks.isInternal(name), internal) << name;
}

} // namespace
} // namespace ulmaro
