#pragma once

#include <cstdint>
#include <exception>

namespace ulmaro {

/// Why an EFU file list cannot be imported.
class EFUError : public std::exception {
public:
    enum class Kind {
        malformedRow,
        missingFilenameColumn,
        headerTooLong,
        changedWhileRead,
        notARegularFile,
        utf32
    };
    static EFUError malformedRow(std::int64_t line) { return {Kind::malformedRow, line}; }
    static EFUError missingFilenameColumn() { return {Kind::missingFilenameColumn, 0}; }
    /// The first row passed `limit` bytes: no list's header is that long.
    static EFUError headerTooLong(std::int64_t limit) { return {Kind::headerTooLong, limit}; }
    /// The file's size or modification time moved while it was read.
    static EFUError changedWhileRead() { return {Kind::changedWhileRead, 0}; }
    /// What was chosen is a folder, a FIFO, a device or a socket.
    static EFUError notARegularFile() { return {Kind::notARegularFile, 0}; }
    /// The list begins with a UTF-32 byte-order mark: a form no list tool writes, not read.
    static EFUError utf32() { return {Kind::utf32, 0}; }
    Kind kind() const { return kind_; }
    /// 1-based line of the malformed row, counting every line feed; the byte limit of a
    /// header too long (0 otherwise).
    std::int64_t line() const { return line_; }
    const char* what() const noexcept override;
    friend bool operator==(const EFUError& a, const EFUError& b) {
        return a.kind_ == b.kind_ && a.line_ == b.line_;
    }

private:
    EFUError(Kind kind, std::int64_t line) : kind_(kind), line_(line) {}
    Kind kind_;
    std::int64_t line_;
};

} // namespace ulmaro
