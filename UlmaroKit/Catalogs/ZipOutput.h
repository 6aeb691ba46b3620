#pragma once

#include <functional>
#include <zip.h>

namespace ulmaro {

/// Where libzip writes an archive: an open, empty file of ours, through a source of our
/// own. libzip's file sources write to a temporary of their own beside the archive and
/// rename it over the archive at the end, a second file that a kill leaves behind under a
/// name nobody knows; this writes straight into the descriptor, which its owner created,
/// locked and removes. Each write first asks `keepGoing`, so that work can be stopped
/// mid-archive.
class ZipOutput {
public:
    ZipOutput(int fd, std::function<bool()> keepGoing);
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    /// A new libzip source over this output, which must outlive it. Null on failure, with
    /// `error` set.
    zip_source_t* source(zip_error_t* error);
    /// Whether a write was refused because `keepGoing` said to stop.
    bool stopped() const { return stopped_; }

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t write(const void* data, zip_uint64_t length);
    zip_int64_t fail(int zipError, int systemError);

    int fd_;
    std::function<bool()> keepGoing_;
    zip_error_t error_;
    zip_uint64_t writeAt_ = 0;
    zip_uint64_t readAt_ = 0;
    zip_uint64_t end_ = 0;
    bool stopped_ = false;
};

} // namespace ulmaro
