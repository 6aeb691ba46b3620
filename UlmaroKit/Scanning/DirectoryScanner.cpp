/*
 * Builds an index of a folder tree. The root's path components become a chain of folder records. A
 * parallel work-stealing `Walk` then reads each folder with `getdents64`, packs its entries into
 * per-worker arenas and makes a child `Node` for every subfolder the `DescentRule` lets it enter.
 * After the join, `layoutOrder` fixes the record order, `scan` gives each folder its first record
 * and name byte and counts denials, and `fillRecords` copies the packed entries into the
 * `IndexBuilder`, unmapping packed chunks as they empty. Nodes and names live in the workers owned
 * by the `Walk`, so it stays alive until `fillRecords` is done.
 */
#include "UlmaroKit/Scanning/DirectoryScanner.h"

#include "UlmaroKit/Platform/DescriptorBudget.h"
#include "UlmaroKit/Platform/HugePages.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/Utf8.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/DirectoryScannerEntries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace ulmaro {
namespace {

using Clock = std::chrono::steady_clock;

// Bump allocation for the folder nodes, freed all at once when the scan ends.
class Arena {
public:
    unsigned char* allocate(std::size_t n) {
        // Rounds the size up to a multiple of 8, e.g. 13 becomes 16, so every node stays 8-byte
        // aligned.
        n = (n + 7) & ~std::size_t{7};
        // Requests over a quarter chunk (64 KiB) get a chunk of their own, leaving the current
        // chunk's remaining space for later requests.
        if (n > chunkSize / 4) return chunks_.emplace_back(newChunk(n)).get();
        if (n > left_) {
            // The old chunk's remainder is abandoned.
            next_ = chunks_.emplace_back(newChunk(chunkSize)).get();
            left_ = chunkSize;
        }
        unsigned char* p = next_;
        next_ += n;
        left_ -= n;
        return p;
    }

private:
    static constexpr std::size_t chunkSize = 256 * 1024;
    static std::unique_ptr<unsigned char[]> newChunk(std::size_t n) {
        // The bytes are left uninitialised; nodes are built in them with `construct_at`.
        return std::make_unique_for_overwrite<unsigned char[]>(n);
    }

    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    unsigned char* next_ = nullptr;
    std::size_t left_ = 0;
};

// Bump allocation for the packed entries, in mapped chunks that go back to the system as
// soon as everything in them has been copied into the builder: the entries and the
// finished records are never both whole in memory.
class PackedArena {
public:
    struct Place {
        unsigned char* data;
        // The chunk index, which `release` needs to find the chunk again.
        std::uint32_t chunk;
    };

    PackedArena() = default;
    PackedArena(const PackedArena&) = delete;
    PackedArena& operator=(const PackedArena&) = delete;
    ~PackedArena() {
        // Chunks already emptied by `release` have a null base and are skipped here.
        for (const Chunk& chunk : chunks_) {
            if (chunk.base != nullptr) ::munmap(chunk.base, chunk.size);
        }
    }

    Place allocate(std::size_t n) {
        // No rounding is done here, since packed entries are only copied as bytes. A large request
        // gets its own chunk with `live` set to its size. The fresh chunk after it is needed
        // because `newChunk` resets `used_`: without it, the next small request would bump from
        // offset 0 of the large chunk, over its data.
        if (n > chunkSize / 4) {
            newChunk(n);
            chunks_.back().live = n;
            Place place{chunks_.back().base, static_cast<std::uint32_t>(chunks_.size() - 1)};
            newChunk(chunkSize); // bump allocation goes on in a fresh chunk
            return place;
        }
        // A chunk whose remainder is too small is left behind, and a new one is started.
        if (chunks_.empty() || chunks_.back().size - used_ < n) newChunk(chunkSize);
        Chunk& chunk = chunks_.back();
        Place place{chunk.base + used_, static_cast<std::uint32_t>(chunks_.size() - 1)};
        used_ += n;
        chunk.live += n;
        return place;
    }

    /// Called once the walk is over, for every allocation.
    void release(std::uint32_t index, std::size_t n) {
        // `live` counts the bytes not yet handed back. At zero the chunk is unmapped, and its base
        // is nulled so the destructor does not unmap it again.
        Chunk& chunk = chunks_[index];
        chunk.live -= n;
        if (chunk.live == 0 && chunk.base != nullptr) {
            ::munmap(chunk.base, chunk.size);
            chunk.base = nullptr;
        }
    }

private:
    struct Chunk {
        unsigned char* base;
        std::size_t size;
        std::size_t live;
    };
    static constexpr std::size_t chunkSize = 256 * 1024;

    void newChunk(std::size_t size) {
        void* base =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The throw reaches `Walk::work`, which stops every worker and rethrows it after the join.
        if (base == MAP_FAILED) throw std::bad_alloc();
        chunks_.push_back({static_cast<unsigned char*>(base), size, 0});
        used_ = 0;
    }

    std::vector<Chunk> chunks_;
    std::size_t used_ = 0;
};

// One folder of the tree: filled by the worker that read it, laid out afterwards.
struct Node {
    // Null only for the root.
    Node* parent = nullptr;
    const char* name = nullptr;             // the full name, inside the parent's packed entries
    const unsigned char* entries = nullptr; // packed, see DirectoryEntries
    Node* children = nullptr;               // the subfolders to enter, in reading order
    PackedArena* packedArena = nullptr;
    const std::string* deniedPath = nullptr; // kept only for EPERM inside the home folder
    std::size_t packedSize = 0;
    // Total name bytes of this folder's entries, reserved in the name blob by `fillRecords`.
    std::uint64_t nameBytes = 0;
    std::uint32_t packedChunk = 0;
    std::uint32_t nameLength = 0;
    // Position of this folder's entry in its parent's listing: the parent's `firstRecord` plus
    // this gives the record ID the folder's own entries point to.
    std::uint32_t indexInParent = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t childCount = 0;
    // Set by `scan` after the walk, in record order.
    std::uint32_t firstRecord = 0;
    std::uint32_t firstNameByte = 0;
    int error = 0;
    // Kept open for the children to open themselves relative to it, until the last of
    // them has (or the walk ends).
    int fd = -1;
    // Counts down as each child opens; the child that brings it to zero closes `fd`.
    std::atomic<std::uint32_t> childrenToOpen{0};
    bool read = false; // false when the scan stopped before reaching it
};
// Nodes sit in `Arena` bytes that are freed without running destructors, so none may be needed.
static_assert(std::is_trivially_destructible_v<Node>);

class ProgressReporter {
public:
    ProgressReporter(double minInterval, const DirectoryScanner::Progress& onProgress)
        : minInterval_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(minInterval))),
          onProgress_(onProgress) {}

    // Every call adds to the count, but the callback fires at most once per interval; the first
    // call always fires. The callback runs outside the lock, so other workers can keep counting
    // meanwhile.
    void report(std::int64_t entries) {
        std::unique_lock lock(lock_);
        count_ += entries;
        const Clock::time_point now = Clock::now();
        if (lastFired_ && now - *lastFired_ < minInterval_) return;
        lastFired_ = now;
        const std::int64_t count = said_ = count_;
        lock.unlock();
        onProgress_(count);
    }

    // The walk's last folders often fall inside an interval: the total is said at its end,
    // or the figure left on screen is short of the one the index is built with.
    void finish() {
        std::unique_lock lock(lock_);
        // Nothing new since the last report: no second callback with the same figure.
        if (said_ == count_) return;
        const std::int64_t count = said_ = count_;
        lock.unlock();
        onProgress_(count);
    }

private:
    std::mutex lock_;
    std::int64_t count_ = 0;
    std::int64_t said_ = 0;
    std::optional<Clock::time_point> lastFired_;
    Clock::duration minInterval_;
    const DirectoryScanner::Progress& onProgress_;
};

// Aligned to 64 bytes so each worker's lock and counters sit on cache lines of their own.
struct alignas(64) Worker {
    std::mutex lock;
    std::deque<Node*> queue;            // guarded by lock
    std::atomic<std::size_t> queued{0}; // lets thieves skip empty queues without locking
    Arena arena;
    PackedArena packedArena;
    // Scratch reused for every folder; `process` copies its packed bytes out before the next
    // folder is read.
    DirectoryEntries entries;
    std::unique_ptr<unsigned char[]> buffer =
        std::make_unique_for_overwrite<unsigned char[]>(bufferSize);
    // A deque keeps its elements in place as it grows, which the nodes' name and path pointers
    // into it rely on.
    std::deque<std::string> strings; // long names and denied paths
    std::vector<Node*> keptOpen;     // nodes whose descriptor this worker kept
    std::vector<const DirectoryEntries::Subdirectory*> entering;

    static constexpr std::size_t bufferSize = 64 * 1024;
};

// `DT_UNKNOWN` maps to `other` here; `addBatch` then asks `fstatat` for the real kind.
EntryKind kindOf(unsigned char type) {
    switch (type) {
    case DT_DIR:
        return EntryKind::directory;
    case DT_REG:
        return EntryKind::regularFile;
    case DT_LNK:
        return EntryKind::symbolicLink;
    default:
        return EntryKind::other;
    }
}

EntryKind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISREG(mode)) return EntryKind::regularFile;
    if (S_ISLNK(mode)) return EntryKind::symbolicLink;
    return EntryKind::other;
}

// The parallel walk: every folder is one task; each worker takes its own newest task
// (depth first, so its queue stays short) and steals the oldest of another's (the
// shallowest, so the largest share of the work) when it has none. A folder opens relative to
// its parent's descriptor, so the kernel walks one name instead of the whole path.
class Walk {
public:
    // Trailing slashes are trimmed from the home path, except for "/" itself: "/home/u/" becomes
    // "/home/u", so `isInHome` sees the component boundary.
    Walk(const DescentRule& rule, const DirectoryScanner::FaultInjection& faults,
         std::string_view home, const DirectoryScanner::ShouldContinue* shouldContinue,
         ProgressReporter* progress, unsigned threads)
        : rule_(rule), faults_(faults), home_(home), shouldContinue_(shouldContinue),
          progress_(progress), descriptorBudget_(folderDescriptorBudget()) {
        while (home_.size() > 1 && home_.back() == '/')
            home_.remove_suffix(1);
        for (unsigned i = 0; i < threads; ++i)
            workers_.push_back(std::make_unique<Worker>());
    }

    ~Walk() {
        // Descriptors still held for children the walk never reached (it was stopped).
        for (const auto& worker : workers_) {
            for (Node* node : worker->keptOpen) {
                // A count above zero means no child closed the descriptor, so it is still owned
                // here; at zero, `open` already closed it.
                if (node->childrenToOpen.load() > 0) ::close(node->fd);
            }
        }
    }

    void run(Node& root, std::string rootPath) {
        rootPath_ = std::move(rootPath);
        // `pending_` counts folders queued or being processed; the root is the first.
        pending_ = 1;
        workers_[0]->queue.push_back(&root);
        workers_[0]->queued = 1;
        WorkerPool::shared().parallelFor(
            workers_.size(), [this](std::size_t w) { work(w); },
            static_cast<unsigned>(workers_.size()));
        // An error caught in a worker is rethrown on the caller's thread, once every worker has
        // returned.
        if (error_) std::rethrow_exception(error_);
    }

    bool stopped() const { return stopped_.load(); }

private:
    void work(std::size_t w) {
        Worker& me = *workers_[w];
        unsigned idleRounds = 0;
        while (!stopped_.load(std::memory_order_relaxed)) {
            Node* node = take(w);
            if (node == nullptr) {
                // Empty queues alone do not end the walk: a folder still being processed elsewhere
                // may queue children. Only a zero pending count does.
                if (pending_.load(std::memory_order_acquire) == 0) return;
                // About 64 yields first, then 50 µs sleeps, so idle workers stop using the CPU.
                if (++idleRounds < 64)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            idleRounds = 0;
            try {
                // `process` adds the children to `pending_` before this decrement, so the count
                // cannot reach zero while work remains.
                process(me, *node);
            } catch (...) {
                // A callback or an allocation failed: stop everyone, report it after the join.
                std::lock_guard lock(errorLock_);
                if (!error_) error_ = std::current_exception();
                // Other workers leave at their next loop check. `pending_` is not lowered, and the
                // loop ends on `stopped_`.
                stopped_ = true;
                return;
            }
            pending_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    Node* take(std::size_t w) {
        {
            Worker& me = *workers_[w];
            std::lock_guard lock(me.lock);
            if (!me.queue.empty()) {
                // A worker's own newest folder, the deepest, keeps it depth first.
                Node* node = me.queue.back();
                me.queue.pop_back();
                me.queued.store(me.queue.size(), std::memory_order_relaxed);
                return node;
            }
        }
        for (std::size_t k = 1; k < workers_.size(); ++k) {
            Worker& victim = *workers_[(w + k) % workers_.size()];
            // The relaxed count may be stale, so the queue is checked again under the lock.
            if (victim.queued.load(std::memory_order_relaxed) == 0) continue;
            std::lock_guard lock(victim.lock);
            if (victim.queue.empty()) continue;
            // The victim's oldest folder, the shallowest.
            Node* node = victim.queue.front();
            victim.queue.pop_front();
            victim.queued.store(victim.queue.size(), std::memory_order_relaxed);
            return node;
        }
        return nullptr;
    }

    // The folder's absolute path ("" for "/"), rebuilt from the names up to the root.
    std::string pathOf(const Node& node) const {
        std::vector<const Node*> chain;
        for (const Node* n = &node; n->parent != nullptr; n = n->parent)
            chain.push_back(n);
        // `rootPath_` is "" for "/", so a child "usr" of it becomes "/usr".
        std::string path = rootPath_;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            path.append(1, '/').append((*it)->name, (*it)->nameLength);
        return path;
    }

    void process(Worker& me, Node& node) {
        // The callback is asked before every folder. A false leaves this node with `read` still
        // false, and `layoutOrder` drops it.
        if (shouldContinue_ != nullptr && !(*shouldContinue_)()) {
            stopped_ = true;
            return;
        }
        UniqueFd fd;
        // `fd` stays open on return so the children can open relative to it.
        node.error = read(me, node, fd);
        node.read = true;
        DirectoryEntries& entries = me.entries;
        unsigned char* packed = nullptr;
        // Entries move out of the reused scratch into the packed arena, which outlives this
        // folder. Empty folders keep null entries.
        if (entries.count() > 0) {
            const PackedArena::Place place = me.packedArena.allocate(entries.packed().size());
            packed = place.data;
            std::memcpy(packed, entries.packed().data(), entries.packed().size());
            node.entries = packed;
            node.packedArena = &me.packedArena;
            node.packedChunk = place.chunk;
            node.packedSize = entries.packed().size();
            node.entryCount = entries.count();
            node.nameBytes = entries.nameBytes();
        }
        // Only `EPERM` inside the home folder keeps a path, held in the worker's strings.
        if (node.error == EPERM && !home_.empty()) {
            std::string path = pathOf(node);
            if (isInHome(path)) node.deniedPath = &me.strings.emplace_back(std::move(path));
        }

        me.entering.clear();
        for (const DirectoryEntries::Subdirectory& sub : entries.subdirectories()) {
            const std::string_view name = DirectoryEntries::fullName(sub, packed);
            // The path is built only when the rule asks for it.
            if (rule_.mayEnter(name, [&] { return pathOf(node) + "/" + std::string(name); }))
                me.entering.push_back(&sub);
        }
        if (const std::size_t k = me.entering.size(); k > 0) {
            node.children = reinterpret_cast<Node*>(me.arena.allocate(k * sizeof(Node)));
            node.childCount = static_cast<std::uint32_t>(k);
            for (std::size_t i = 0; i < k; ++i) {
                const DirectoryEntries::Subdirectory& sub = *me.entering[i];
                std::string_view name = DirectoryEntries::fullName(sub, packed);
                // With a `longName`, the child's name points at a copy in the worker's strings
                // deque instead.
                if (!sub.longName.empty()) name = me.strings.emplace_back(sub.longName);
                // Built in place in raw arena bytes, as `Node` has default member values.
                Node* child = std::construct_at(node.children + i);
                child->parent = &node;
                child->name = name.data();
                child->nameLength = static_cast<std::uint32_t>(name.size());
                child->indexInParent = sub.index;
            }
            if (fd &&
                keptDescriptors_.fetch_add(1, std::memory_order_relaxed) < descriptorBudget_) {
                // Set before the children are queued, so any thief that takes one sees the count.
                node.childrenToOpen.store(static_cast<std::uint32_t>(k), std::memory_order_relaxed);
                node.fd = fd.release();
                me.keptOpen.push_back(&node);
            } else if (fd) {
                keptDescriptors_.fetch_sub(1, std::memory_order_relaxed);
            }
            // Raised before the children become visible to thieves, so their decrements can never
            // come first.
            pending_.fetch_add(static_cast<std::int64_t>(k), std::memory_order_relaxed);
            std::lock_guard lock(me.lock);
            for (std::size_t c = 0; c < k; ++c)
                me.queue.push_back(node.children + c);
            me.queued.store(me.queue.size(), std::memory_order_relaxed);
        }
        if (progress_ != nullptr && node.entryCount > 0) progress_->report(node.entryCount);
    }

    // Opens the folder: relative to its parent's kept descriptor when there is one, else by
    // its whole path. The root may be reached through a link the user named; below it,
    // links are recorded, never followed.
    int open(const Node& node, std::string* pathForFaults) {
        // Test hook: the path is built only when the hook is set, and handed back so `read` can
        // reuse it.
        if (faults_.openError) {
            *pathForFaults = pathOf(node);
            if (int error = faults_.openError(*pathForFaults)) {
                errno = error;
                return -1;
            }
        }
        // The root is opened without `O_NOFOLLOW`, and "" means "/".
        if (node.parent == nullptr)
            return LongPath::open(rootPath_.empty() ? "/" : rootPath_,
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        Node& parent = *node.parent;
        // Without the parent's descriptor, by the whole path: past PATH_MAX a stretch at a time.
        if (parent.fd < 0) return LongPath::open(pathOf(node), flags);
        const std::string name(node.name, node.nameLength);
        const int fd = ::openat(parent.fd, name.c_str(), flags);
        // Saved because the `close` below may change `errno`.
        const int error = errno;
        // Every child decrements once, even when its `openat` failed, so the count always reaches
        // zero once all children have been tried.
        if (parent.childrenToOpen.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            ::close(parent.fd);
            keptDescriptors_.fetch_sub(1, std::memory_order_relaxed);
        }
        errno = error;
        return fd;
    }

    // Reads one folder into me.entries; returns 0 or the errno that stopped it.
    int read(Worker& me, const Node& node, UniqueFd& fd) {
        // The root's name is the last component of `rootPath_`: "/home/u" gives "u". For ""
        // `rfind` gives npos, and npos + 1 wraps to 0, giving "".
        me.entries.start(node.parent == nullptr
                             ? std::string_view(rootPath_).substr(rootPath_.rfind('/') + 1)
                             : std::string_view(node.name, node.nameLength));
        std::string path;
        fd.reset(open(node, &path));
        if (!fd) return errno;
        bool firstBatch = true;
        for (;;) {
            // The read hook is consulted only after the first batch, so an injected fault lands
            // mid-listing, with part of the entries already added.
            if (!firstBatch && faults_.readError) {
                if (path.empty()) path = pathOf(node);
                if (int error = faults_.readError(path)) return error;
            }
            const ssize_t n = ::getdents64(fd.get(), me.buffer.get(), Worker::bufferSize);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return 0;
            firstBatch = false;
            addBatch(me, fd.get(), static_cast<std::size_t>(n));
        }
    }

    void addBatch(Worker& me, int fd, std::size_t length) {
        // Each record is a `dirent64`. `d_reclen` is copied out with `memcpy`, since the record
        // may sit unaligned in the buffer.
        constexpr std::size_t nameAt = offsetof(struct dirent64, d_name);
        const unsigned char* buffer = me.buffer.get();
        for (std::size_t at = 0; at + nameAt <= length;) {
            unsigned short recordLength;
            std::memcpy(&recordLength, buffer + at + offsetof(struct dirent64, d_reclen),
                        sizeof recordLength);
            // A record too short to hold a name, or running past the bytes read, ends the batch.
            if (recordLength <= nameAt || at + recordLength > length) break;
            const unsigned char type = buffer[at + offsetof(struct dirent64, d_type)];
            const char* name = reinterpret_cast<const char*>(buffer + at + nameAt);
            // `strnlen` keeps the name inside its record.
            const std::string_view nameView(name, ::strnlen(name, recordLength - nameAt));
            at += recordLength;
            if (nameView.empty() || nameView == "." || nameView == "..") continue;
            EntryKind kind = kindOf(type);
            // Some file systems leave `d_type` unset; `fstatat` without following links gives the
            // kind, and on failure it stays `other`.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    kind = kindOfMode(st.st_mode);
            }
            me.entries.add(nameView, kind);
        }
    }

    bool isInHome(std::string_view path) const {
        // With home "/home/u", both "/home/u" and "/home/u/x" match, but "/home/uv" does not.
        if (home_ == "/") return true;
        return path.starts_with(home_) &&
               (path.size() == home_.size() || path[home_.size()] == '/');
    }

    const DescentRule& rule_;
    const DirectoryScanner::FaultInjection& faults_;
    std::string_view home_;
    const DirectoryScanner::ShouldContinue* shouldContinue_;
    ProgressReporter* progress_;
    const std::int64_t descriptorBudget_;
    std::string rootPath_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::int64_t> pending_{0};
    std::atomic<std::int64_t> keptDescriptors_{0};
    std::atomic<bool> stopped_{false};
    std::mutex errorLock_;
    std::exception_ptr error_;
};

// The folders in record order: the first `seedDepth` levels breadth-first, then each
// folder below them with its subtree depth-first, last-read subfolder first.
std::vector<Node*> layoutOrder(Node& root, int seedDepth) {
    // Unread nodes are dropped with their whole subtrees, since their children are never visited.
    // With `seedDepth` 0 the loop is skipped, and the root starts the depth-first part.
    std::vector<Node*> order;
    std::vector<Node*> level{&root};
    std::vector<Node*> next;
    for (int depth = 0; depth < seedDepth && !level.empty(); ++depth) {
        next.clear();
        for (Node* node : level) {
            if (!node->read) continue;
            order.push_back(node);
            for (std::uint32_t i = 0; i < node->childCount; ++i)
                next.push_back(node->children + i);
        }
        std::swap(level, next);
    }
    std::vector<Node*> stack;
    for (Node* top : level) {
        stack.push_back(top);
        while (!stack.empty()) {
            Node* node = stack.back();
            stack.pop_back();
            if (!node->read) continue;
            order.push_back(node);
            // Children pushed in reading order pop last first, which gives the last-read-first
            // order.
            for (std::uint32_t i = 0; i < node->childCount; ++i)
                stack.push_back(node->children + i);
        }
    }
    return order;
}

// Appends the walk's records to the builder in record order, handing each folder's
// entries back as soon as they are copied.
void fillRecords(IndexBuilder& builder, const std::vector<Node*>& order, const Node& root,
                 std::uint32_t rootID, std::uint8_t volumeIndex, std::uint64_t recordCount,
                 std::uint64_t blobLength) {
    // Reserved to the exact totals, so the buffers never move and the huge-page advice covers the
    // memory that is filled.
    builder.records.reserve(recordCount);
    builder.nameBlob.reserve(blobLength);
    adviseHugePages(builder.records.data(), builder.records.capacity() * sizeof(FileRecord));
    adviseHugePages(builder.nameBlob.data(), builder.nameBlob.capacity());
    for (const Node* node : order) {
        if (node->entryCount == 0) continue;
        // The root's entries belong to the last record of the root chain. Every other folder
        // points at its own entry in the parent's listing, since `scan` has already set every
        // `firstRecord`.
        const std::uint32_t parentID =
            node == &root ? rootID : node->parent->firstRecord + node->indexInParent;
        // Grown one folder at a time, so pages are touched as the entries are let go.
        const std::size_t firstRecord = builder.records.size();
        const std::size_t firstByte = builder.nameBlob.size();
        builder.records.resize(firstRecord + node->entryCount);
        builder.nameBlob.resize(firstByte + node->nameBytes);
        FileRecord* record = builder.records.data() + firstRecord;
        unsigned char* name = builder.nameBlob.data() + firstByte;
        auto nameOffset = static_cast<std::uint32_t>(firstByte);
        DirectoryEntries::forEach(
            {node->entries, node->packedSize}, [&](std::string_view bytes, RecordFlags flags) {
                *record++ = FileRecord{.parentID = parentID,
                                       .nameOffset = nameOffset,
                                       .nameLen = static_cast<std::uint8_t>(bytes.size()),
                                       .flags = flags,
                                       .volumeIndex = volumeIndex};
                std::memcpy(name, bytes.data(), bytes.size());
                name += bytes.size();
                nameOffset += static_cast<std::uint32_t>(bytes.size());
            });
        // Once its bytes are copied, the folder's packed entries are handed back, letting their
        // chunk unmap.
        node->packedArena->release(node->packedChunk, node->packedSize);
    }
}

} // namespace

// A negative seed depth or progress interval is raised to 0.
DirectoryScanner::DirectoryScanner(ScanPolicy policy, int seedDepth, double progressInterval,
                                   std::string homeDirectory)
    : policy_(std::move(policy)), seedDepth_(std::max(seedDepth, 0)),
      progressInterval_(std::max(progressInterval, 0.0)), homeDirectory_(std::move(homeDirectory)),
      mountPoints_(ScanPolicy::unenterableMountPoints()) {}

// Only `EPERM` counts; every other error is not counted.
bool DirectoryScanner::isFixableDenial(int error) {
    return error == EPERM;
}

std::string DirectoryScanner::absoluteRoot(std::string_view root) {
    // A relative root is joined to the working directory and normalised lexically, without
    // touching the disk: "a/../b/" in "/x" becomes "/x/b/", then "/x/b".
    std::filesystem::path path{std::string(root)};
    if (path.is_relative()) path = std::filesystem::current_path() / path;
    std::string normal = path.lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

ScanResult DirectoryScanner::scan(std::string_view root, std::uint8_t volumeIndex) const {
    return scan(root, volumeIndex, nullptr, nullptr);
}

ScanResult DirectoryScanner::scan(std::string_view root, std::uint8_t volumeIndex,
                                  const Progress& onProgress,
                                  const ShouldContinue& shouldContinue) const {
    const Clock::time_point start = Clock::now();
    ScanResult result;
    IndexBuilder& builder = result.builder;

    // Root chain: "/" and one folder record per component of the root.
    std::string rootPath = absoluteRoot(root);
    // "/" becomes "", so joined paths do not get a double slash.
    if (rootPath == "/") rootPath.clear();
    // "/" is a record with an empty name, and each component chains below it: "/home/u" gives "",
    // "home", "u", and `rootID` ends as "u". `end > at` skips the empty piece before the leading
    // slash.
    std::uint32_t rootID =
        builder.addEntry({}, FileRecord::rootParentID, RecordFlags::isDirectory, volumeIndex);
    for (std::size_t at = 0; at < rootPath.size();) {
        std::size_t end = std::min(rootPath.find('/', at), rootPath.size());
        if (end > at)
            rootID = builder.addEntry(std::string_view(rootPath).substr(at, end - at), rootID,
                                      RecordFlags::isDirectory, volumeIndex);
        at = end + 1;
    }

    std::optional<ProgressReporter> progress;
    if (onProgress) progress.emplace(progressInterval_, onProgress);
    const DescentRule rule(policy_, mountPoints_, rootPath);
    Node rootNode;
    Walk walk(rule, faults_, homeDirectory_, shouldContinue ? &shouldContinue : nullptr,
              progress ? &*progress : nullptr, WorkerPool::shared().threadCount());
    // May rethrow an error from a worker, after all workers have stopped.
    walk.run(rootNode, rootPath);
    if (progress) progress->finish();

    const std::vector<Node*> order = layoutOrder(rootNode, seedDepth_);
    std::uint64_t recordCount = builder.records.size();
    std::uint64_t blobLength = builder.nameBlob.size();
    for (Node* node : order) {
        // The totals including this folder are passed to `checkIndexLimits` before they are stored
        // as 32-bit offsets.
        checkIndexLimits(recordCount + node->entryCount, blobLength + node->nameBytes);
        node->firstRecord = static_cast<std::uint32_t>(recordCount);
        node->firstNameByte = static_cast<std::uint32_t>(blobLength);
        recordCount += node->entryCount;
        blobLength += node->nameBytes;
        // Any error counts here, not just `EPERM`.
        if (node->error != 0) ++result.directoriesDenied;
        if (node->deniedPath != nullptr) {
            ++result.directoriesDeniedInHome;
            if (result.deniedPathsInHome.size() < deniedSampleCap)
                result.deniedPathsInHome.push_back(repairUtf8(*node->deniedPath));
        }
    }
    // Counts only the walked entries, not the root-chain records added earlier.
    result.entriesScanned = static_cast<std::int64_t>(recordCount - builder.records.size());
    result.rootError = rootNode.read ? rootNode.error : 0;
    fillRecords(builder, order, rootNode, rootID, volumeIndex, recordCount, blobLength);

    // Also cancelled when the callback turns false after the walk has already finished.
    result.cancelled = walk.stopped() || (shouldContinue && !shouldContinue());
    result.duration = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

} // namespace ulmaro
