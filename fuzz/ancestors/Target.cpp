// The ancestor cache ("ancestors.bin"): any bytes load or are refused, never trusted unchecked.
// A loaded table holds one word per record, each one a build could give, and survives a write
// and a read unchanged.

#include "FuzzSupport.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Search/AncestorTable.h"

#include <cstring>
#include <vector>

using namespace ulmaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A cache names the store it belongs to (checksum at byte 8, record count at 16, rules at
    // 20): load it for that store. Mutated words never carry their hash (bytes 24-31), so it
    // is made theirs, and the checks of the words themselves are reached.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::uint64_t checksum = 0;
    std::uint32_t count = 0, rules = 0;
    if (bytes.size() >= 32) {
        std::memcpy(&checksum, bytes.data() + 8, sizeof checksum);
        std::memcpy(&count, bytes.data() + 16, sizeof count);
        std::memcpy(&rules, bytes.data() + 20, sizeof rules);
        const std::uint64_t hash = FastHash64::hash(bytes.data() + 32, bytes.size() - 32);
        std::memcpy(bytes.data() + 24, &hash, sizeof hash);
    }

    const auto table =
        AncestorTable::load(fuzz::writeScratchFile("ancestors.bin", bytes), checksum, count, rules);
    if (!table) return 0;
    fuzz::check(table->words().size() == count, "a loaded cache holds another number of words");
    for (std::uint32_t w : table->words()) {
        if (!AncestorTable::known(w)) {
            fuzz::check(w == 0, "an unknown word that is not 0");
            continue;
        }
        const auto folder = AncestorTable::folderFacts(w);
        fuzz::check(folder.depth <= AncestorTable::maxDepth && folder.appDistance <= folder.depth,
                    "a word deeper than the table goes");
    }

    const auto again = fuzz::scratchFolder() / "ancestors-again.bin";
    table->write(again, checksum, rules);
    fuzz::check(AncestorTable::load(again, checksum, count, rules) == table,
                "a cache read back differs from the one written");
    return 0;
}
