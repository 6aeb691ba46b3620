#pragma once

#include <sys/types.h>

namespace ulmaro {

/// A child that shares this process's memory and holds nothing else but our `KeptDescriptor`s,
/// until this process ends or the keeper is destroyed. The kernel frees an address space with
/// its last user, and kills and reaps every thread first: made as a process begins to end, the
/// keeper moves the freeing from before the process is seen to end to after; the same for the
/// release of the watches of an inotify instance, one by one, when its last descriptor
/// closes. The child first closes its copies of this process's other descriptors, so no lock,
/// socket or file outlives the process in it; once the process is gone it closes the kept
/// ones, then lets go of the memory. Built for x86-64 only (the child makes its system calls
/// itself); elsewhere there is none.
class AddressSpaceKeeper {
public:
    /// Starts the child, which closes the descriptors on its own time: meanwhile, the process
    /// can save what it keeps.
    AddressSpaceKeeper();
    /// Lets the child end, and reaps it.
    ~AddressSpaceKeeper();
    AddressSpaceKeeper(const AddressSpaceKeeper&) = delete;
    AddressSpaceKeeper& operator=(const AddressSpaceKeeper&) = delete;

    /// Waits until the child holds nothing of this process but its memory; call it before the
    /// process ends. The child's process ID, 0 when there is none (the process then ends as
    /// without).
    pid_t waitUntilHolding();
    /// How many `KeptDescriptor`s of ours the child holds.
    int descriptorsKept() const;
    /// After `waitUntilHolding`: how many inotify instances of ours the child holds.
    int watchSetsKept() const;

private:
    void release();

    pid_t pid_ = 0;
    int release_ = -1;
    void* stack_ = nullptr;
};

} // namespace ulmaro
