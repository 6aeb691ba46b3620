#include "UlmaroKit/Index/TrigramPostings.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/TrigramKey.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ulmaro {
namespace {

std::uint64_t blockCountOf(std::uint64_t ids) {
    return (ids + TrigramPostings::idsPerBlock - 1) / TrigramPostings::idsPerBlock;
}

bool preadWhole(int fd, void* into, std::size_t n, std::uint64_t offset) {
    auto* at = static_cast<unsigned char*>(into);
    while (n > 0) {
        const ssize_t got = ::pread(fd, at, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

template <typename T>
std::span<const unsigned char> bytesOf(const std::vector<T>& v) {
    return {reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T)};
}

std::uint64_t hashOfDirectory(const std::vector<std::uint32_t>& keys,
                              const std::vector<std::uint32_t>& starts,
                              const std::vector<std::uint64_t>& blockHashes) {
    FastHash64::Rolling h;
    h.update(bytesOf(keys));
    h.update(bytesOf(starts));
    h.update(bytesOf(blockHashes));
    return h.finish();
}

// Ascending and below the record count: what any list read back must be.
bool soundList(std::span<const std::uint32_t> ids, std::uint32_t recordCount) {
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] >= recordCount || (i > 0 && ids[i] <= ids[i - 1])) return false;
    return true;
}

} // namespace

std::uint64_t TrigramPostings::storedBytes(std::uint64_t keyCount, std::uint64_t idCount) {
    return keyCount * 4 + (keyCount + 1) * 4 + blockCountOf(idCount) * 8 + idCount * 4;
}

std::uint64_t TrigramPostings::directoryHash() const {
    return hashOfDirectory(keys_, starts_, blockHashes_);
}

std::vector<std::uint64_t> TrigramPostings::blockHashesOf(std::span<const std::uint32_t> ids) {
    std::vector<std::uint64_t> hashes(blockCountOf(ids.size()));
    for (std::size_t b = 0; b < hashes.size(); ++b) {
        const std::size_t from = b * idsPerBlock;
        const std::size_t n = std::min(idsPerBlock, ids.size() - from);
        hashes[b] = FastHash64::hash(ids.data() + from, n * 4);
    }
    return hashes;
}

std::optional<TrigramPostings>
TrigramPostings::reading(std::uint64_t keyCount, std::uint64_t idCount, std::uint64_t directoryHash,
                         std::uint32_t recordCount, std::shared_ptr<const UniqueFd> file,
                         std::uint64_t offset) {
    if (!file || keyCount > UINT32_MAX || idCount > UINT32_MAX) return std::nullopt;
    TrigramPostings p;
    p.recordCount_ = recordCount;
    p.idCount_ = static_cast<std::size_t>(idCount);
    p.keys_.resize(keyCount);
    p.starts_.resize(keyCount + 1);
    p.blockHashes_.resize(blockCountOf(idCount));
    const int fd = file->get();
    if (!preadWhole(fd, p.keys_.data(), keyCount * 4, offset) ||
        !preadWhole(fd, p.starts_.data(), (keyCount + 1) * 4, offset + keyCount * 4) ||
        !preadWhole(fd, p.blockHashes_.data(), p.blockHashes_.size() * 8,
                    offset + (2 * keyCount + 1) * 4))
        return std::nullopt;
    if (p.directoryHash() != directoryHash) return std::nullopt;
    // Sound as well as intact: keys ascending, lists in order within the IDs.
    if (p.starts_.front() != 0 || p.starts_.back() != idCount) return std::nullopt;
    for (std::size_t k = 0; k < keyCount; ++k)
        if (p.starts_[k] > p.starts_[k + 1] || (k > 0 && p.keys_[k] <= p.keys_[k - 1]) ||
            p.keys_[k] > 0xFFFFFF)
            return std::nullopt;
    p.file_ = std::move(file);
    p.idsOffset_ = offset + (2 * keyCount + 1) * 4 + p.blockHashes_.size() * 8;
    return p;
}

void TrigramPostings::write(
    const std::function<void(std::span<const unsigned char>)>& write) const {
    write(bytesOf(keys_));
    write(bytesOf(starts_));
    write(bytesOf(blockHashes_));
    write({reinterpret_cast<const unsigned char*>(ids_.get()), idCount_ * 4});
}

std::optional<std::vector<std::uint32_t>> TrigramPostings::list(std::size_t k) const {
    const std::size_t from = starts_[k], to = starts_[k + 1];
    if (!file_) return std::vector<std::uint32_t>(ids_.get() + from, ids_.get() + to);
    if (from == to) return std::vector<std::uint32_t>{};
    // The whole blocks the list lies in, each checked against its hash.
    const std::size_t firstBlock = from / idsPerBlock, lastBlock = (to - 1) / idsPerBlock;
    const std::size_t blockFrom = firstBlock * idsPerBlock;
    const std::size_t blockTo = std::min(idCount_, (lastBlock + 1) * idsPerBlock);
    std::vector<std::uint32_t> blocks(blockTo - blockFrom);
    if (!preadWhole(file_->get(), blocks.data(), blocks.size() * 4,
                    idsOffset_ + std::uint64_t{blockFrom} * 4))
        return std::nullopt;
    for (std::size_t b = firstBlock; b <= lastBlock; ++b) {
        const std::size_t at = b * idsPerBlock - blockFrom;
        const std::size_t n = std::min(idsPerBlock, blocks.size() - at);
        if (FastHash64::hash(blocks.data() + at, n * 4) != blockHashes_[b]) return std::nullopt;
    }
    std::vector<std::uint32_t> ids(blocks.begin() + static_cast<std::ptrdiff_t>(from - blockFrom),
                                   blocks.begin() + static_cast<std::ptrdiff_t>(to - blockFrom));
    if (!soundList(ids, recordCount_)) return std::nullopt;
    return ids;
}

std::optional<std::vector<std::uint32_t>>
TrigramPostings::candidates(std::string_view foldedNeedle) const {
    if (foldedNeedle.size() < 3) return std::nullopt;
    std::vector<std::uint32_t> needleKeys;
    const auto* p = reinterpret_cast<const unsigned char*>(foldedNeedle.data());
    for (std::size_t i = 0; i + 2 < foldedNeedle.size(); ++i)
        needleKeys.push_back(TrigramKey::at(p + i));
    // The lists of its trigrams that have one, shortest first.
    std::vector<std::size_t> listed;
    for (const std::uint32_t k : needleKeys) {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), k);
        if (it == keys_.end() || *it != k) continue;
        const auto at = static_cast<std::size_t>(it - keys_.begin());
        if (std::find(listed.begin(), listed.end(), at) == listed.end()) listed.push_back(at);
    }
    if (listed.empty()) return std::nullopt;
    auto length = [&](std::size_t k) { return starts_[k + 1] - starts_[k]; };
    std::sort(listed.begin(), listed.end(),
              [&](std::size_t a, std::size_t b) { return length(a) < length(b); });
    auto found = list(listed.front());
    if (!found) return std::nullopt;
    for (std::size_t i = 1; i < listed.size() && !found->empty(); ++i) {
        const auto other = list(listed[i]);
        if (!other) return std::nullopt;
        std::vector<std::uint32_t> both;
        std::set_intersection(found->begin(), found->end(), other->begin(), other->end(),
                              std::back_inserter(both));
        *found = std::move(both);
    }
    return found;
}

} // namespace ulmaro
