#pragma once

#include <functional>
#include <span>

namespace ulmaro {

/// A descriptor of ours whose closing is left to the keeper made at the quit
/// (`AddressSpaceKeeper`): an inotify instance, whose closing takes its watches down one by
/// one, long with many of them on a loaded machine. Owned as a `UniqueFd` is; listed from its
/// opening until just before its closing, so that a listed number is always this descriptor.
class KeptDescriptor {
public:
    /// Listed at once; beyond this many, further ones close with the process as any other.
    static constexpr int mostListed = 3;

    KeptDescriptor() = default;
    explicit KeptDescriptor(int fd);
    KeptDescriptor(KeptDescriptor&& other) noexcept;
    KeptDescriptor& operator=(KeptDescriptor&& other) noexcept;
    KeptDescriptor(const KeptDescriptor&) = delete;
    KeptDescriptor& operator=(const KeptDescriptor&) = delete;
    ~KeptDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

    /// Runs `use` with the listed descriptors; none is closed meanwhile.
    static void withListed(const std::function<void(std::span<const int>)>& use);

private:
    int fd_ = -1;
    bool listed_ = false;
};

} // namespace ulmaro
