#pragma once

#include <cstddef>

namespace ulmaro::test {

/// Counts the heap allocations (`operator new`) the calling thread makes while it lives: what
/// a step costs the main thread, told apart from the other threads' work.
class ThreadAllocations {
public:
    ThreadAllocations();
    ~ThreadAllocations();
    ThreadAllocations(const ThreadAllocations&) = delete;
    ThreadAllocations& operator=(const ThreadAllocations&) = delete;

    std::size_t count() const;

private:
    std::size_t start_;
};

} // namespace ulmaro::test
