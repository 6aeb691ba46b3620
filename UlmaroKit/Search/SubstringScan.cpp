#include "UlmaroKit/Search/SubstringScan.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Index/RecordReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace ulmaro::SubstringScan {

namespace {

using Byte = unsigned char;

constexpr bool isLowerLetter(Byte c) {
    return c >= 'a' && c <= 'z';
}

// A folded needle byte b matches a name byte x when (x | orMask) == b: for a letter, OR-ing 0x20
// lowers exactly its upper-case form onto it; any other byte must be equal.
constexpr Byte orMaskFor(Byte b) {
    return isLowerLetter(b) ? 0x20 : 0x00;
}

inline bool matchesAt(const Byte* hay, const Byte* needle, std::size_t m) {
    for (std::size_t k = 0; k < m; ++k)
        if (foldAscii(hay[k]) != needle[k]) return false;
    return true;
}

// Leftmost folded occurrence in a short name, byte by byte.
std::size_t findScalar(const Byte* hay, std::size_t n, const Byte* needle, std::size_t m) {
    const Byte first = needle[0];
    const Byte upper = isLowerLetter(first) ? static_cast<Byte>(first - 0x20) : first;
    for (std::size_t p = 0; p + m <= n; ++p) {
        if ((hay[p] == first || hay[p] == upper) && matchesAt(hay + p + 1, needle + 1, m - 1))
            return p;
    }
    return std::string_view::npos;
}

// Leftmost folded occurrence, 16 positions at a time: a position is a candidate when its byte
// matches the needle's first byte and the byte m − 1 further matches its last.
std::size_t findSse2(const Byte* hay, std::size_t n, const Byte* needle, std::size_t m) {
    const __m128i or0 = _mm_set1_epi8(static_cast<char>(orMaskFor(needle[0])));
    const __m128i v0 = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i orL = _mm_set1_epi8(static_cast<char>(orMaskFor(needle[m - 1])));
    const __m128i vL = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    std::size_t p = 0;
    for (; p + 16 + m - 1 <= n; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + p + m - 1));
        const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, or0), v0),
                                         _mm_cmpeq_epi8(_mm_or_si128(b, orL), vL));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
        while (bits != 0) {
            const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
            if (matchesAt(hay + q + 1, needle + 1, m - 1)) return q;
            bits &= bits - 1;
        }
    }
    const std::size_t rest = findScalar(hay + p, n - p, needle, m);
    return rest == std::string_view::npos ? rest : p + rest;
}

// Maps ascending blob positions to the records whose names start at or before them. Hits come
// in ascending order, so the cursor only moves forward. The nearest hits are walked to; others
// are guessed by interpolation (name lengths vary little) and bracketed by steps that double
// away from the guess, then bisected: the records read lie near the one sought, so a hit far
// from the last costs a page or two of records (a copy or two of them on a store read
// through), and no layout of lengths makes it slow.
class RecordLocator {
public:
    /// Over records [begin, end), begin < end.
    RecordLocator(RecordReader& records, std::uint32_t begin, std::uint32_t end, Placing* placing)
        : records_(records), cursor_(begin), end_(end), last_(records.record(end - 1).nameOffset),
          placing_(placing) {}

    /// The last record at or after the cursor whose name starts at or before p.
    std::uint32_t recordAt(std::size_t p) {
        probes_ = 0;
        const std::uint32_t before = cursor_;
        cursor_ = locate(p);
        if (placing_) {
            auto near = [](std::uint32_t a, std::uint32_t b) {
                return std::max(a, b) - std::min(a, b) <= nearby;
            };
            placing_->reads += probes_;
            for (std::size_t i = 0; i < std::min(probes_, probed_.size()); ++i)
                if (!near(probed_[i], cursor_) && !near(probed_[i], before)) ++placing_->farReads;
        }
        return cursor_;
    }

private:
    static constexpr std::uint32_t nearby = 4096 / sizeof(FileRecord);

    std::uint32_t locate(std::size_t p) {
        std::uint32_t lo = cursor_;
        for (int near = 0; near < 4; ++near) {
            if (lo + 1 >= end_ || start(lo + 1) > p) return lo;
            ++lo;
        }
        if (last_ <= p) return end_ - 1;
        std::uint32_t hi = end_ - 1;
        // start(lo) <= p < start(hi)
        if (hi - lo == 1) return lo;
        // Names run about as long as they did since the hit before: the guess goes by them,
        // or by the whole range before a second hit.
        const std::size_t from = start(lo);
        std::uint64_t records = hi - lo, bytes = last_ - from;
        if (anchor_ < lo && anchorStart_ < from)
            records = lo - anchor_, bytes = from - anchorStart_;
        anchor_ = lo, anchorStart_ = from;
        const std::uint32_t guess = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
            lo + (p - from) * records / std::max<std::uint64_t>(bytes, 1), lo + 1, hi - 1));
        std::uint32_t step = 8;
        auto widen = [&] {
            step = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(std::uint64_t{step} * 2, hi - lo));
        };
        if (start(guess) <= p) {
            lo = guess;
            while (hi - lo > step && start(lo + step) <= p) {
                lo += step;
                widen();
            }
            if (hi - lo > step) hi = lo + step;
        } else {
            hi = guess;
            while (hi - lo > step && start(hi - step) > p) {
                hi -= step;
                widen();
            }
            if (hi - lo > step) lo = hi - step;
        }
        while (hi - lo > 1) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (start(mid) <= p)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }

    std::size_t start(std::uint32_t r) {
        if (placing_) {
            if (probes_ < probed_.size()) probed_[probes_] = r;
            ++probes_;
        }
        return records_.record(r).nameOffset;
    }

    RecordReader& records_;
    std::uint32_t cursor_;
    std::uint32_t end_;
    std::size_t last_; // where the range's last name starts
    // A record placed before, and where its name starts.
    std::uint32_t anchor_ = UINT32_MAX;
    std::size_t anchorStart_ = 0;
    Placing* placing_;
    std::array<std::uint32_t, 128> probed_{};
    std::size_t probes_ = 0;
};

// The blob scan of one record range. The vector loops report candidate positions (first and last
// needle byte match); `candidate` verifies them, maps them to their record and grades them.
// Positions are the blob's; the bytes scanned are read at `bytes_ + (p - bytesStart_)`, which is
// the mapping itself, or a window of the blob copied into a buffer when the store reads through.
class BlobScan {
public:
    BlobScan(const IndexStore& store, std::uint32_t begin, std::uint32_t end, const Byte* needle,
             std::size_t m, bool includeDeleted, std::vector<Match>& out, Placing* placing,
             HitReader* hits)
        : store_(store), records_(store),
          blob_(reinterpret_cast<const Byte*>(store.nameBlob().data())), bytes_(blob_),
          needle_(needle), m_(m), begin_(begin), end_(end), locator_(records_, begin, end, placing),
          includeDeleted_(includeDeleted), out_(out), hits_(hits) {}

    void run() {
        const auto [from, to] = names();
        if (to < from + m_) return;
        if (store_.readsThrough())
            runReadingThrough(from, to);
        else
            scan(from, to, to);
    }

    // The blob positions of the range's names.
    std::pair<std::size_t, std::size_t> names() {
        const FileRecord last = records_.record(end_ - 1);
        return {records_.record(begin_).nameOffset, std::size_t{last.nameOffset} + last.nameLen};
    }

    // The stretches of [from, to) where a name holding the needle may lie, ascending; the whole
    // of it when the store knows no name windows.
    std::vector<std::pair<std::size_t, std::size_t>> stretches(std::size_t from,
                                                               std::size_t to) const {
        const NameWindows* windows = store_.nameWindows();
        const auto passing =
            windows ? windows->passing({reinterpret_cast<const char*>(needle_), m_}) : std::nullopt;
        if (!passing) return {{from, to}};
        std::vector<std::pair<std::size_t, std::size_t>> out;
        passing->stretches(from, to, [&](std::size_t a, std::size_t b) { out.emplace_back(a, b); });
        return out;
    }

    // Positions [from, end) of bytes at hand from `bytesStart` up to `bytesEnd`, copied by a
    // caller that scans them for several needles.
    void scanCopied(const Byte* bytes, std::size_t bytesStart, std::size_t from, std::size_t end,
                    std::size_t bytesEnd) {
        bytes_ = bytes;
        bytesStart_ = bytesStart;
        scan(from, end, std::min(end + m_ - 1, bytesEnd));
        bytes_ = blob_;
        bytesStart_ = 0;
    }

private:
    // Only the stretches where a name of a window that may hold the needle lies, when the
    // store knows its name windows.
    void runReadingThrough(std::size_t from, std::size_t to) {
        for (const auto& [a, b] : stretches(from, to))
            copyAndScan(a, b, to);
    }

    // Positions [from, to) in pieces, each read with the m − 1 bytes after it (up to `bytesEnd`)
    // so that a needle across the piece's end is still seen; positions are scanned once, in their
    // own piece. Copying from the kernel's cache costs less than building the mapping's pages
    // for a one-off scan.
    void copyAndScan(std::size_t from, std::size_t to, std::size_t bytesEnd) {
        constexpr std::size_t window = 64 * 1024;
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<Byte[]>(window + m_ - 1);
        std::size_t w = from;
        for (; w < to && w + m_ <= bytesEnd; w += window) {
            const std::size_t end = std::min(w + window, to);
            const std::size_t limit = std::min(end + m_ - 1, bytesEnd);
            if (!store_.copyNames(w, std::span(buffer_.get(), limit - w))) break;
            bytes_ = buffer_.get();
            bytesStart_ = w;
            scan(w, end, limit);
        }
        bytes_ = blob_;
        bytesStart_ = 0;
        // A read failed: the mapping from there on.
        if (w < to && w + m_ <= bytesEnd) scan(w, to, std::min(to + m_ - 1, bytesEnd));
    }

    // Every position p in [from, end) with p + m <= limit.
    void scan(std::size_t from, std::size_t end, std::size_t limit) {
        limit_ = limit;
        std::size_t p = usesAvx2() ? vectorAvx2(from, end, limit) : vectorSse2(from, end, limit);
        const Byte first = needle_[0];
        const Byte orMask = orMaskFor(first);
        for (; p < end && p + m_ <= limit; ++p)
            if ((*at(p) | orMask) == first) candidate(p);
    }

    const Byte* at(std::size_t p) const { return bytes_ + (p - bytesStart_); }

    // Returns the position where the byte-by-byte tail takes over.
    __attribute__((target("avx2"))) std::size_t vectorAvx2(std::size_t p, std::size_t end,
                                                           std::size_t limit) {
        const __m256i or0 = _mm256_set1_epi8(static_cast<char>(orMaskFor(needle_[0])));
        const __m256i v0 = _mm256_set1_epi8(static_cast<char>(needle_[0]));
        const __m256i orL = _mm256_set1_epi8(static_cast<char>(orMaskFor(needle_[m_ - 1])));
        const __m256i vL = _mm256_set1_epi8(static_cast<char>(needle_[m_ - 1]));
        for (; p + 32 <= end && p + 32 + m_ - 1 <= limit; p += 32) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at(p)));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at(p) + m_ - 1));
            const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, or0), v0),
                                                _mm256_cmpeq_epi8(_mm256_or_si256(b, orL), vL));
            unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(eq));
            while (bits != 0) {
                const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
                if (q >= skip_) candidate(q);
                bits &= bits - 1;
            }
        }
        return p;
    }

    std::size_t vectorSse2(std::size_t p, std::size_t end, std::size_t limit) {
        const __m128i or0 = _mm_set1_epi8(static_cast<char>(orMaskFor(needle_[0])));
        const __m128i v0 = _mm_set1_epi8(static_cast<char>(needle_[0]));
        const __m128i orL = _mm_set1_epi8(static_cast<char>(orMaskFor(needle_[m_ - 1])));
        const __m128i vL = _mm_set1_epi8(static_cast<char>(needle_[m_ - 1]));
        for (; p + 16 <= end && p + 16 + m_ - 1 <= limit; p += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(p)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at(p) + m_ - 1));
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, or0), v0),
                                             _mm_cmpeq_epi8(_mm_or_si128(b, orL), vL));
            unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
            while (bits != 0) {
                const std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(bits));
                if (q >= skip_) candidate(q);
                bits &= bits - 1;
            }
        }
        return p;
    }

    // p + m lies within the scanned bytes; the first needle byte at p is known to match.
    void candidate(std::size_t p) {
        if (p < skip_ || !matchesAt(at(p) + 1, needle_ + 1, m_ - 1)) return;
        if (announcing_) {
            store_.readingScattered(1);
            announcing_ = !store_.pageTablesBuilt();
        }
        const std::uint32_t r = locator_.recordAt(p);
        // Among the records the locator read last.
        const FileRecord rec = records_.record(r);
        const std::size_t start = rec.nameOffset;
        const std::size_t stop = start + rec.nameLen;
        // Past this name's end the hit lies in a gap or straddles two names: no later position
        // of this name can hold the needle either.
        skip_ = std::max(skip_, stop);
        if (p + m_ > stop) return;
        if (!includeDeleted_ && rec.flags.contains(RecordFlags::deleted)) return;
        // The byte before the hit is in the scanned bytes unless the hit opens them.
        MatchQuality quality;
        if (p == start)
            quality = m_ == rec.nameLen ? MatchQuality::exact : MatchQuality::prefix;
        else
            quality = gradeAfter(p > bytesStart_ ? *at(p - 1) : blob_[p - 1]);
        out_.push_back(Match{r, quality, static_cast<std::int32_t>(p - start)});
        if (hits_) {
            std::optional<std::string_view> name;
            if (start >= bytesStart_ && stop <= limit_)
                name.emplace(reinterpret_cast<const char*>(at(start)), rec.nameLen);
            hits_->kept(out_.back(), rec, name);
        }
    }

    const IndexStore& store_;
    RecordReader records_;
    const Byte* blob_;
    const Byte* bytes_;
    std::unique_ptr<Byte[]> buffer_; // the copied piece, when read through
    std::size_t bytesStart_ = 0;
    std::size_t limit_ = 0; // the scanned bytes at hand end here
    const Byte* needle_;
    std::size_t m_;
    std::uint32_t begin_;
    std::uint32_t end_;
    RecordLocator locator_;
    std::size_t skip_ = 0;
    // Whether the store still waits to hear of scattered reads before building page tables.
    bool announcing_ = !store_.pageTablesBuilt();
    bool includeDeleted_;
    std::vector<Match>& out_;
    HitReader* hits_;
};

// The first position in [p, to) whose byte, OR-ed with orMask, is b; `to` when there is none.
__attribute__((target("avx2"))) std::size_t findByteAvx2(const Byte* blob, std::size_t p,
                                                         std::size_t to, Byte b, Byte orMask) {
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    const __m256i vor = _mm256_set1_epi8(static_cast<char>(orMask));
    for (; p + 64 <= to; p += 64) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blob + p));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blob + p + 32));
        const __m256i ex = _mm256_cmpeq_epi8(_mm256_or_si256(x, vor), vb);
        const __m256i ey = _mm256_cmpeq_epi8(_mm256_or_si256(y, vor), vb);
        if (_mm256_testz_si256(_mm256_or_si256(ex, ey), _mm256_or_si256(ex, ey))) continue;
        const std::uint64_t bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(ex)) |
            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(ey))} << 32;
        return p + static_cast<std::size_t>(__builtin_ctzll(bits));
    }
    for (; p < to; ++p)
        if ((blob[p] | orMask) == b) return p;
    return to;
}

// The marks of `words` whole words of 64 bytes.
__attribute__((target("avx2"))) void markByteAvx2(const Byte* bytes, std::size_t words, Byte b,
                                                  Byte orMask, std::uint64_t* marks) {
    const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
    const __m256i vor = _mm256_set1_epi8(static_cast<char>(orMask));
    for (std::size_t w = 0; w < words; ++w) {
        const Byte* at = bytes + w * 64;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        marks[w] = static_cast<std::uint32_t>(
                       _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(x, vor), vb))) |
                   std::uint64_t{static_cast<std::uint32_t>(
                       _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(y, vor), vb)))}
                       << 32;
    }
}

void markByteSse2(const Byte* bytes, std::size_t words, Byte b, Byte orMask, std::uint64_t* marks) {
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vor = _mm_set1_epi8(static_cast<char>(orMask));
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t word = 0;
        for (std::size_t q = 0; q < 4; ++q) {
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + w * 64 + q * 16));
            word |= std::uint64_t{static_cast<std::uint16_t>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x, vor), vb)))}
                    << (16 * q);
        }
        marks[w] = word;
    }
}

std::size_t findByteSse2(const Byte* blob, std::size_t p, std::size_t to, Byte b, Byte orMask) {
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vor = _mm_set1_epi8(static_cast<char>(orMask));
    for (; p + 16 <= to; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blob + p));
        const unsigned bits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x, vor), vb)));
        if (bits != 0) return p + static_cast<std::size_t>(__builtin_ctz(bits));
    }
    for (; p < to; ++p)
        if ((blob[p] | orMask) == b) return p;
    return to;
}

} // namespace

bool usesAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

std::string folded(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(foldAscii(static_cast<Byte>(c)));
    return out;
}

std::size_t find(std::string_view foldedNeedle, std::string_view name) {
    const std::size_t m = foldedNeedle.size(), n = name.size();
    if (m == 0 || n < m) return std::string_view::npos;
    const auto* hay = reinterpret_cast<const Byte*>(name.data());
    const auto* needle = reinterpret_cast<const Byte*>(foldedNeedle.data());
    return n >= 16 ? findSse2(hay, n, needle, m) : findScalar(hay, n, needle, m);
}

void scanRange(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
               std::string_view foldedNeedle, bool inRecordOrder, bool includeDeleted,
               std::vector<Match>& out, Placing* placing, HitReader* hits) {
    const std::size_t m = foldedNeedle.size();
    if (m == 0 || begin >= end) return;
    if (inRecordOrder) {
        BlobScan(store, begin, end, reinterpret_cast<const Byte*>(foldedNeedle.data()), m,
                 includeDeleted, out, placing, hits)
            .run();
        return;
    }
    const FileRecord* records = store.records();
    for (std::uint32_t id = begin; id < end; ++id) {
        const FileRecord& rec = records[id];
        if (rec.nameLen < m) continue;
        if (!includeDeleted && rec.flags.contains(RecordFlags::deleted)) continue;
        const std::string_view name = store.nameBytes(id);
        const std::size_t p = find(foldedNeedle, name);
        if (p == std::string_view::npos) continue;
        out.push_back(Match{id, grade(name, p, m), static_cast<std::int32_t>(p)});
        if (hits) hits->kept(out.back(), rec, name);
    }
}

void scanRangeForEach(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                      std::span<const std::string_view> foldedNeedles, bool inRecordOrder,
                      bool includeDeleted, std::span<std::vector<Match>> outs,
                      std::span<HitReader* const> hits) {
    auto told = [&](std::size_t i) { return i < hits.size() ? hits[i] : nullptr; };
    if (!inRecordOrder || !store.readsThrough()) {
        for (std::size_t i = 0; i < foldedNeedles.size(); ++i)
            scanRange(store, begin, end, foldedNeedles[i], inRecordOrder, includeDeleted, outs[i],
                      nullptr, told(i));
        return;
    }
    if (begin >= end) return;
    std::vector<std::unique_ptr<BlobScan>> scans;
    std::size_t shortest = SIZE_MAX, longest = 0;
    for (std::size_t i = 0; i < foldedNeedles.size(); ++i) {
        const std::size_t m = foldedNeedles[i].size();
        if (m == 0) continue;
        scans.push_back(std::make_unique<BlobScan>(
            store, begin, end, reinterpret_cast<const Byte*>(foldedNeedles[i].data()), m,
            includeDeleted, outs[i], nullptr, told(i)));
        shortest = std::min(shortest, m);
        longest = std::max(longest, m);
    }
    if (scans.empty()) return;
    const auto [from, to] = scans.front()->names();
    if (to < from + shortest) return;
    // Where any needle may lie: the needles' stretches united, each copied once.
    std::vector<std::pair<std::size_t, std::size_t>> where;
    for (const auto& scan : scans) {
        const auto own = scan->stretches(from, to);
        where.insert(where.end(), own.begin(), own.end());
    }
    std::sort(where.begin(), where.end());
    std::vector<std::pair<std::size_t, std::size_t>> united;
    for (const auto& [a, b] : where)
        if (!united.empty() && a <= united.back().second)
            united.back().second = std::max(united.back().second, b);
        else
            united.emplace_back(a, b);
    constexpr std::size_t window = 64 * 1024;
    const auto buffer = std::make_unique_for_overwrite<Byte[]>(window + longest - 1);
    const auto* blob = reinterpret_cast<const Byte*>(store.nameBlob().data());
    for (const auto& [a, b] : united) {
        std::size_t w = a;
        for (; w < b && w + shortest <= to; w += window) {
            const std::size_t stop = std::min(w + window, b);
            const std::size_t limit = std::min(stop + longest - 1, to);
            if (!store.copyNames(w, std::span(buffer.get(), limit - w))) break;
            for (const auto& scan : scans)
                scan->scanCopied(buffer.get(), w, w, stop, limit);
        }
        // A read failed: the mapping from there on.
        if (w < b && w + shortest <= to)
            for (const auto& scan : scans)
                scan->scanCopied(blob, 0, w, b, to);
    }
}

NeedleBytes::NeedleBytes(std::string_view nameBlob, std::string_view foldedNeedle) {
    // Names of one store share their alphabet throughout, so a few spread windows tell.
    constexpr std::size_t windows = 64, window = 1024;
    std::array<std::uint32_t, 256> counts{};
    const auto* blob = reinterpret_cast<const Byte*>(nameBlob.data());
    auto count = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            ++counts[foldAscii(blob[i])];
    };
    if (nameBlob.size() <= windows * window) {
        count(0, nameBlob.size());
    } else {
        const std::size_t stride = (nameBlob.size() - window) / (windows - 1);
        for (std::size_t w = 0; w < windows; ++w)
            count(w * stride, w * stride + window);
    }
    for (const char c : foldedNeedle.substr(0, bytes_.size())) {
        const auto b = static_cast<Byte>(c);
        if (std::find(bytes_.begin(), bytes_.begin() + count_, b) == bytes_.begin() + count_)
            bytes_[count_++] = b;
    }
    std::stable_sort(bytes_.begin(), bytes_.begin() + count_,
                     [&](Byte a, Byte b) { return counts[a] < counts[b]; });
    length_ = std::min(foldedNeedle.size(), std::size_t{32});
    for (std::size_t k = 0; k < length_; ++k) {
        const auto b = static_cast<Byte>(foldedNeedle[k]);
        std::fill_n(wanted_.begin() + 16 * k, 16, b);
        std::fill_n(orMasks_.begin() + 16 * k, 16, orMaskFor(b));
    }
}

// Greedy, 16 name bytes at a time: each needle byte is sought after the one before it, so a
// name is refused without a byte-by-byte walk. A last block that would pass `readable` is
// copied out.
bool NeedleBytes::heldInOrder(std::string_view name, std::size_t readable) const {
    const auto* p = reinterpret_cast<const Byte*>(name.data());
    const std::size_t n = name.size();
    std::size_t k = 0;
    for (std::size_t at = 0; at < n; at += 16) {
        __m128i block;
        if (at + 16 <= readable) {
            block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        } else {
            alignas(16) Byte rest[16] = {};
            std::memcpy(rest, p + at, n - at);
            block = _mm_load_si128(reinterpret_cast<const __m128i*>(rest));
        }
        unsigned open = n - at >= 16 ? 0xFFFFu : (1u << (n - at)) - 1;
        for (;;) {
            const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(&wanted_[16 * k]));
            const __m128i orMask =
                _mm_load_si128(reinterpret_cast<const __m128i*>(&orMasks_[16 * k]));
            const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
                                       _mm_cmpeq_epi8(_mm_or_si128(block, orMask), want))) &
                                   open;
            if (found == 0) break;
            if (++k == length_) return true;
            open &= ~((2u << __builtin_ctz(found)) - 1); // only after the byte just found
        }
    }
    return false;
}

void markByte(const Byte* bytes, std::size_t length, Byte foldedByte, std::uint64_t* marks) {
    const Byte orMask = orMaskFor(foldedByte);
    const std::size_t whole = length / 64;
    if (usesAvx2())
        markByteAvx2(bytes, whole, foldedByte, orMask, marks);
    else
        markByteSse2(bytes, whole, foldedByte, orMask, marks);
    if (whole * 64 == length) return;
    std::uint64_t last = 0;
    for (std::size_t p = whole * 64; p < length; ++p)
        last |= std::uint64_t{(bytes[p] | orMask) == foldedByte} << (p % 64);
    marks[whole] = last;
}

void recordsHoldingByte(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                        unsigned char foldedByte, bool inRecordOrder,
                        std::vector<std::uint32_t>& out) {
    if (begin >= end) return;
    store.readingScattered(end - begin); // every name of the range, in the mapping
    const FileRecord* records = store.records();
    const auto* blob = reinterpret_cast<const Byte*>(store.nameBlob().data());
    const Byte orMask = orMaskFor(foldedByte);
    if (!inRecordOrder) {
        for (std::uint32_t id = begin; id < end; ++id) {
            const Byte* name = blob + records[id].nameOffset;
            const std::size_t n = records[id].nameLen;
            if (findByteSse2(name, 0, n, foldedByte, orMask) < n) out.push_back(id);
        }
        return;
    }
    const std::size_t to = std::size_t{records[end - 1].nameOffset} + records[end - 1].nameLen;
    std::size_t p = records[begin].nameOffset;
    RecordReader reader(store);
    RecordLocator locator(reader, begin, end, nullptr);
    const bool avx2 = usesAvx2();
    for (;;) {
        p = avx2 ? findByteAvx2(blob, p, to, foldedByte, orMask)
                 : findByteSse2(blob, p, to, foldedByte, orMask);
        if (p >= to) return;
        const std::uint32_t r = locator.recordAt(p);
        const std::size_t stop = std::size_t{records[r].nameOffset} + records[r].nameLen;
        if (p < stop) {
            out.push_back(r);
            p = stop; // one hit per name
        } else {
            ++p; // a byte between names
        }
    }
}

} // namespace ulmaro::SubstringScan
