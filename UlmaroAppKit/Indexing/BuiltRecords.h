#pragma once

#include "UlmaroAppKit/Indexing/DeltaPathStats.h"
#include "UlmaroAppKit/Indexing/ListedRecords.h"
#include "UlmaroKit/Index/IndexBuilder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ulmaro {

/// The live delta's records, made from its changed paths and the listings of arrived
/// folders, kept from one build to the next: builds that follow one another (a copy held path
/// by path) make records only for what changed since the build before and for its folders,
/// not for every path the delta holds, and append no listing again. The records are made
/// afresh when none are kept, when the listings differ or lie one inside another, when a path
/// whose record holds or stands for more (a folder's, a listed entry's) left the delta, is
/// found gone or changed kind, or when what a folder's change may have touched reaches
/// everything; a file's own record that left is left out of what is stored. Either way they are the
/// records one build would make afresh, in another order.
///
/// Holds its own copy of the delta's changed paths, brought up to date by what the delta
/// hands over since the build before, so that no build copies them all. Used by one thread
/// at a time. Paths are raw bytes.
class BuiltRecords {
public:
    using Listings = std::vector<std::shared_ptr<const ListedRecords>>;
    /// A changed path with the sequence number of its change; 0 when it left the delta.
    struct Change {
        std::string path;
        std::uint64_t sequence = 0;
    };
    /// What one build did.
    struct Made {
        /// Records made, or given what was read now, the listings' appended ones included.
        std::size_t records = 0;
        /// Changed paths read from disk (the others stood as the build before read them).
        std::size_t pathsRead = 0;
        /// Whether it built on the records of the build before.
        bool kept = false;
    };

    BuiltRecords();
    ~BuiltRecords();
    BuiltRecords(const BuiltRecords&) = delete;
    BuiltRecords& operator=(const BuiltRecords&) = delete;

    /// The delta's changes since the last call, in the order made.
    void take(std::span<Change> changes);
    /// Forgets every path and record.
    void clear();
    /// Makes the records of the paths held and `listings`. With `stats`, a path whose change
    /// is the one read by a build before keeps what it read, and what this one reads is kept.
    Made build(const Listings& listings, DeltaPathStats* stats);
    /// The records the last build made.
    const IndexBuilder& records();
    /// Hands the records over; the next build makes them afresh.
    IndexBuilder release();
    /// The next build makes every record afresh; their memory goes now.
    void forgetRecords();
    /// Changed paths held.
    std::size_t size() const { return paths_.size(); }

private:
    struct Slot;
    struct State;
    using Paths = std::map<std::string, Slot, std::less<>>;

    Made makeAll(const Listings& listings, DeltaPathStats* stats);
    /// False when the records must be made afresh (what was changed meanwhile is harmless:
    /// they are).
    bool makeChanged(DeltaPathStats* stats, Made& made);
    /// Leaves out the record of a path that left, when it holds nothing; false when the
    /// records must be made afresh.
    bool leave(Slot& slot);

    Paths paths_;
    /// Slots changed since the build before.
    std::vector<Paths::iterator> touched_;
    /// A path with a record left the delta since the build before.
    bool recordLeft_ = false;
    std::unique_ptr<State> state_;
    IndexBuilder empty_;
    // The records stored when some are left out.
    IndexBuilder compact_;
};

} // namespace ulmaro
