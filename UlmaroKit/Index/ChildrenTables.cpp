/*
 * Keeps a process-wide total of records read by table builds: noteBuilt adds to it, recordsRead
 * reports it.
 */
#include "UlmaroKit/Index/ChildrenTables.h"

#include <atomic>

namespace ulmaro {
namespace {

std::atomic<std::uint64_t> read{0};

} // namespace

void ChildrenTables::noteBuilt(std::size_t recordsRead) {
    read.fetch_add(recordsRead, std::memory_order_relaxed);
}

std::uint64_t ChildrenTables::recordsRead() {
    return read.load(std::memory_order_relaxed);
}

} // namespace ulmaro
