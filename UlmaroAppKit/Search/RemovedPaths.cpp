#include "UlmaroAppKit/Search/RemovedPaths.h"

#include <bit>
#include <cstring>

namespace ulmaro {
namespace {

// A path is hashed a word at a time, and a "/" in a word gives the hash of the path up to
// it without a second walk: the words before it, and its own bytes before the "/". So a
// path costs a multiplication per eight bytes, with every ancestor's hash on the way.
static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
constexpr std::uint64_t seed = 0x243F6A8885A308D3ull;
constexpr std::uint64_t lowBits = 0x7F7F7F7F7F7F7F7Full;

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    const unsigned __int128 product =
        static_cast<unsigned __int128>(h ^ word) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// The hash of a path whose whole words gave `h` and which ends `bytes` (0–7) into `word`.
std::uint64_t finish(std::uint64_t h, std::uint64_t word, std::size_t bytes) {
    const std::uint64_t kept = bytes == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * bytes));
    return mix(h, kept ^ (std::uint64_t{bytes + 1} << 56));
}

// The top bit of each byte of `word` that is a "/", and of no other.
std::uint64_t slashes(std::uint64_t word) {
    const std::uint64_t x = word ^ 0x2F2F2F2F2F2F2F2Full;
    return ~(((x & lowBits) + lowBits) | x | lowBits);
}

// The path's hash; on the way, at each "/" but a leading one, asks `stop` with the path up
// to it and that part's hash, and gives up (returning 0) when it says so.
template <typename Stop>
std::uint64_t walk(std::string_view path, const Stop& stop) {
    std::uint64_t h = seed;
    std::uint64_t word = 0;
    const auto atSlashes = [&](std::size_t offset) {
        for (std::uint64_t found = slashes(word); found != 0; found &= found - 1) {
            const std::size_t bytes = static_cast<std::size_t>(std::countr_zero(found)) / 8;
            if (offset + bytes > 0 && stop(path.substr(0, offset + bytes), finish(h, word, bytes)))
                return true;
        }
        return false;
    };
    std::size_t offset = 0;
    for (; offset + 8 <= path.size(); offset += 8) {
        std::memcpy(&word, path.data() + offset, 8);
        if (atSlashes(offset)) return 0;
        h = mix(h, word);
    }
    // The rest of the path, its missing bytes zero: none of them reads as a "/".
    word = 0;
    if (offset < path.size()) std::memcpy(&word, path.data() + offset, path.size() - offset);
    if (atSlashes(offset)) return 0;
    return finish(h, word, path.size() - offset);
}

} // namespace

std::size_t RemovedPaths::Hash::operator()(std::string_view path) const {
    return walk(path, [](std::string_view, std::uint64_t) { return false; });
}

RemovedPaths::RemovedPaths(std::span<const std::string> paths) {
    paths_.reserve(paths.size());
    for (const std::string& path : paths)
        add(path);
}

RemovedPaths::RemovedPaths(const std::unordered_set<std::string>& paths) {
    paths_.reserve(paths.size());
    for (const std::string& path : paths)
        add(path);
}

RemovedPaths::RemovedPaths(const std::unordered_map<std::string, std::uint64_t>& paths) {
    paths_.reserve(paths.size());
    for (const auto& [path, sequence] : paths)
        add(path);
}

void RemovedPaths::add(std::string_view path) {
    const std::uint64_t h = Hash{}(path);
    filter_[filterWord(h)] |= filterBit(h);
    paths_.emplace(path);
}

bool RemovedPaths::contains(std::string_view path) const {
    return paths_.find(path) != paths_.end();
}

bool RemovedPaths::hides(std::string_view path) const {
    if (paths_.empty()) return false;
    bool hidden = false;
    const std::uint64_t h = walk(path, [&](std::string_view folder, std::uint64_t folderHash) {
        hidden = mayHold(folderHash) && paths_.find(Hashed{folder, folderHash}) != paths_.end();
        return hidden;
    });
    return hidden || (mayHold(h) && paths_.find(Hashed{path, h}) != paths_.end());
}

} // namespace ulmaro
