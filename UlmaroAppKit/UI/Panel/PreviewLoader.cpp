/*
 * Builds the preview of one path, on any thread. It first stats the path and records its name,
 * size and date, then upgrades the result to a folder listing, a decoded image or a text prefix
 * where the path allows it. Every failure falls back to those facts, so `load` always returns
 * something to show. A regular file is checked again after it is opened, and its first bytes
 * decide between image, binary and text.
 */
#include "UlmaroAppKit/UI/Panel/PreviewLoader.h"

#include "UlmaroAppKit/Text/NaturalCompare.h"
#include "UlmaroAppKit/Text/TextFormat.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro::PreviewLoader {
namespace {

QString fromBytes(std::string_view bytes) {
    return QString::fromStdString(repairUtf8(bytes));
}

// Closes the descriptor on every return path of `load`.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Trailing slashes are dropped first: "/a/b/" gives "b", "/" stays "/", and a name with no slash
// is kept whole.
std::string_view baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// A null `st` means the stat failed: the name is set, size and date stay empty, and the kind stays
// facts.
PreviewContent facts(std::string_view path, const struct stat* st) {
    PreviewContent content;
    content.kind = PreviewContent::Kind::facts;
    content.name = fromBytes(baseName(path));
    if (st) {
        content.isFolder = S_ISDIR(st->st_mode);
        // Only regular files get a size; folders and other kinds show none.
        if (S_ISREG(st->st_mode))
            content.size = QString::fromStdString(formatByteCount(std::uint64_t(st->st_size)));
        // The modification time's seconds and nanoseconds are summed into one system clock time
        // point.
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st->st_mtim.tv_sec) +
                std::chrono::nanoseconds(st->st_mtim.tv_nsec)));
        content.date = QString::fromStdString(
            "Modified " + formatRelativeDate(modified, std::chrono::system_clock::now()));
    }
    return content;
}

// A cut at the prefix's end may split a character; drop its first bytes rather than show
// a replacement character that the file does not have.
std::string_view withoutSplitCharacter(std::string_view bytes) {
    // Looks at most three bytes back for the last byte that starts a character. For example, a
    // prefix ending in 0xE2 0x82 finds the lead 0xE2 two bytes back; it starts a three-byte
    // character, so both bytes are dropped.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        // Continuation bytes have the form 10xxxxxx, and any other byte starts a character or is
        // ASCII.
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            // A character whose full length fits in the bytes seen is complete and stays.
            if (length > back) bytes.remove_suffix(back);
            break;
        }
    }
    return bytes;
}

bool listFolder(const std::string& path, PreviewContent& content) {
    // O_DIRECTORY makes the open fail for anything that is not a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    // If fdopendir fails, the descriptor still belongs to this code, hence the close.
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Reading stops at `listingLimit` names, so a larger folder shows a sorted selection of
        // the names read, not the first names of the whole folder.
        if (names.size() == listingLimit) break;
        names.push_back(repairUtf8(name));
    }
    ::closedir(dir);
    // Sorted after reading, because readdir returns names in no set order.
    std::sort(names.begin(), names.end(), naturalLess);
    content.kind = PreviewContent::Kind::listing;
    content.listing.reserve(qsizetype(names.size()));
    for (const std::string& name : names)
        content.listing.push_back(QString::fromStdString(name));
    return true;
}

enum class Decode { notAnImage, decoded, failed };

Decode decodeImage(int fd, QSize bounds, PreviewContent& content) {
    QFile file;
    // DontCloseHandle leaves the descriptor to its Fd owner in `load`.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return Decode::failed;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // Not an image lets the caller try text next, while a failed decode keeps the facts.
    if (!reader.canRead()) return Decode::notAnImage;
    const QSize full = reader.size();
    // Scales down only when the image exceeds the bounds on either side, keeping its aspect ratio.
    // For example, 4000×3000 in 800×800 bounds is read as 800×600, and smaller images keep their
    // size.
    if (full.isValid() && bounds.isValid() &&
        (full.width() > bounds.width() || full.height() > bounds.height()))
        reader.setScaledSize(full.scaled(bounds, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return Decode::failed;
    content.kind = PreviewContent::Kind::image;
    content.image = std::move(image);
    return Decode::decoded;
}

} // namespace

PreviewContent load(const std::string& path, QSize bounds) {
    struct stat st;
    // A path that cannot be stated shows its name alone.
    if (::stat(path.c_str(), &st) != 0) return facts(path, nullptr);
    PreviewContent content = facts(path, &st);
    if (S_ISDIR(st.st_mode)) {
        // A folder that cannot be listed keeps the facts kind.
        listFolder(path, content);
        return content;
    }
    if (!S_ISREG(st.st_mode)) return content;

    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    struct stat opened;
    // Checked again on the open descriptor, because the path may have been replaced by something
    // other than a regular file between the stat and the open.
    if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return content;

    // Reads from offset zero with pread, retrying on EINTR, until the prefix is full, the file
    // ends or an error occurs.
    std::string prefix(textPrefixBytes, '\0');
    std::size_t got = 0;
    while (got < prefix.size()) {
        const ssize_t n = ::pread(file.fd, prefix.data() + got, prefix.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    prefix.resize(got);

    // An image that does not decode shows its facts, like anything unreadable.
    // An empty file has no text to show: a blank page would look like a failure.
    if (got == 0) return content;
    // Any image, decoded or failed, ends here, and only a non-image goes on to the text tests.
    if (decodeImage(file.fd, bounds, content) != Decode::notAnImage) return content;
    // A NUL byte in the prefix marks the file as binary, so it shows its facts.
    if (prefix.find('\0') != std::string::npos) return content;
    // Only a prefix shorter than the file can end inside a character, so only then is its tail
    // trimmed.
    const bool cut = std::uint64_t(opened.st_size) > got;
    content.kind = PreviewContent::Kind::text;
    content.text = fromBytes(cut ? withoutSplitCharacter(prefix) : std::string_view(prefix));
    return content;
}

} // namespace ulmaro::PreviewLoader
