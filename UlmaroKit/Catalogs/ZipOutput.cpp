/*
 * Adapts an open descriptor into a writable libzip source. libzip sends its commands to the static
 * callback, which hands them to handle on the object given as user data. Writes go out with pwrite
 * at a tracked write position and reads come in with pread at a separate read position. end_
 * records the furthest byte written, so seeks from the end are measured from it. Failures are kept
 * in error_ and returned when libzip asks for them.
 */
#include "UlmaroKit/Catalogs/ZipOutput.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace ulmaro {

ZipOutput::ZipOutput(int fd, std::function<bool()> keepGoing)
    : fd_(fd), keepGoing_(std::move(keepGoing)) {
    // Cleared here so that an error query before any failure reports none.
    zip_error_init(&error_);
}

zip_source_t* ZipOutput::source(zip_error_t* error) {
    return zip_source_function_create(&ZipOutput::callback, this, error);
}

zip_int64_t ZipOutput::callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
    return static_cast<ZipOutput*>(state)->handle(data, length, command);
}

zip_int64_t ZipOutput::fail(int zipError, int systemError) {
    zip_error_set(&error_, zipError, systemError);
    return -1;
}

zip_int64_t ZipOutput::write(const void* data, zip_uint64_t length) {
    // Checked before any byte of this write goes out, so a stop leaves only whole earlier writes
    // in the file, and stopped() tells a cancel from an I/O error.
    if (keepGoing_ && !keepGoing_()) {
        stopped_ = true;
        return fail(ZIP_ER_CANCELLED, 0);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // pwrite may write fewer bytes than asked or be interrupted: it loops until all are out and
    // retries on EINTR.
    for (zip_uint64_t done = 0; done < length;) {
        const ssize_t n =
            ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(writeAt_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ZIP_ER_WRITE, errno);
        done += static_cast<zip_uint64_t>(n);
    }
    writeAt_ += length;
    end_ = std::max(end_, writeAt_);
    return static_cast<zip_int64_t>(length);
}

zip_int64_t ZipOutput::handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
        // No archive yet: libzip makes a new one rather than reading this one.
        return fail(ZIP_ER_READ, ENOENT);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
    // Nothing is freed and the descriptor is not closed here; the object and its file stay with
    // their creator.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        // Starting, abandoning or removing the archive all empty the file and reset the write
        // position and end, so the next write begins at byte 0.
        if (::ftruncate(fd_, 0) != 0) return fail(ZIP_ER_WRITE, errno);
        writeAt_ = end_ = 0;
        return 0;
    case ZIP_SOURCE_WRITE:
        return write(data, length);
    case ZIP_SOURCE_SEEK_WRITE: {
        // Offsets relative to the end use end_, the furthest byte written, rather than the file's
        // size.
        const zip_int64_t at =
            zip_source_seek_compute_offset(writeAt_, end_, data, length, &error_);
        if (at < 0) return -1;
        writeAt_ = static_cast<zip_uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(writeAt_);
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
        readAt_ = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const ssize_t n = ::pread(fd_, data, length, static_cast<off_t>(readAt_));
        if (n < 0) return fail(ZIP_ER_READ, errno);
        readAt_ += static_cast<zip_uint64_t>(n);
        return n;
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = zip_source_seek_compute_offset(readAt_, end_, data, length, &error_);
        if (at < 0) return -1;
        readAt_ = static_cast<zip_uint64_t>(at);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(readAt_);
    default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace ulmaro
