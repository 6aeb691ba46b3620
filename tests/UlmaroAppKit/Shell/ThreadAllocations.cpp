// The test program's own `operator new` and `operator delete` (malloc and free, as the
// library's): the same, but each allocation is counted on the thread that makes it. The
// aligned forms are left to the library; they go together.
#include "ThreadAllocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t allocations = 0;
thread_local unsigned counters = 0;

void* allocate(std::size_t size) {
    if (counters > 0) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}

} // namespace

// Each of these frees what the ones above allocated, which the compiler cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

#pragma GCC diagnostic pop

namespace ulmaro::test {

ThreadAllocations::ThreadAllocations() : start_(allocations) {
    ++counters;
}

ThreadAllocations::~ThreadAllocations() {
    --counters;
}

std::size_t ThreadAllocations::count() const {
    return allocations - start_;
}

} // namespace ulmaro::test
