// Several plain words: one of them in the record's own name, each of the others in it or in a
// folder above it. The cost follows the rarest word, not the commonest.

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Search/FolderWords.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <atomic>
#include <tuple>

namespace ulmaro {

// Every match holds the rarest word in its own name or in a folder above it, so the names
// holding that word, and what lies below the folders among them, are the only candidates.
// The other words are tested on those candidates' names, and on their folders' names once
// per folder, however common the words are.
std::vector<Match> Matcher::severalWords(const Query& query) {
    // A repeated word asks nothing more: it is in the name, or it is the word in the name.
    std::vector<std::string_view> needles;
    bool onlyWords = true, anySlash = false;
    for (const Term& t : query.andTerms) {
        if (!isPlainWord(t)) {
            onlyWords = false;
            continue;
        }
        const std::string_view needle = needleFor(t.text());
        anySlash = anySlash || needle.find('/') != std::string_view::npos;
        if (std::find(needles.begin(), needles.end(), needle) == needles.end())
            needles.push_back(needle);
    }
    const std::optional<std::size_t> pivot = rarestWord(needles);
    if (!pivot) return recordByRecord(query, std::nullopt);
    // Words with a "/" are looked for in whole paths, and other terms have their own tests:
    // there the record tests decide among the candidates.
    const bool decide = onlyWords && !anySlash && needles.size() <= 64;
    std::vector<Match> found = wordsAlongFolders(needles, *pivot);
    if (decide || found.empty()) return found;
    std::vector<std::uint32_t> ids(found.size());
    std::transform(found.begin(), found.end(), ids.begin(), [](const Match& m) { return m.id; });
    return recordByRecord(query, std::span<const std::uint32_t>(ids));
}

std::optional<std::size_t> Matcher::rarestWord(const std::vector<std::string_view>& needles) const {
    // Fewest trigram blocks first, then the longest (a long word is seldom common), then the
    // earliest.
    std::optional<std::size_t> best;
    std::tuple<std::size_t, std::size_t, std::size_t> bestKey;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        if (needles[i].empty() || needles[i].find('/') != std::string_view::npos) continue;
        std::size_t blocks = SIZE_MAX;
        if (trigrams_)
            if (const auto b = trigrams_->candidateBlocks(needles[i])) blocks = b->size();
        const auto key = std::make_tuple(blocks, SIZE_MAX - needles[i].size(), i);
        if (!best || key < bestKey) best = i, bestKey = key;
    }
    return best;
}

std::vector<Match> Matcher::wordsAlongFolders(const std::vector<std::string_view>& needles,
                                              std::size_t pivot) {
    const std::size_t n = store_->count();
    // Deleted folders were not matched but still lend their names.
    std::optional<std::vector<std::uint32_t>> blocks;
    if (trigrams_) blocks = trigrams_->candidateBlocks(needles[pivot]);
    const std::vector<Match> hits = blocks ? scanBlocks(*blocks, needles[pivot], true)
                                           : fullSubstringScan(needles[pivot], true);
    work_.wordHits += hits.size();
    if (hits.empty()) return {};

    // Kept between calls and cleared after use: fresh pages for each query cost more than the
    // bits themselves on some virtual machines.
    const std::size_t stride = (n + 63) / 64;
    if (wordBits_.size() < stride) wordBits_.resize(stride, 0);
    for (const Match& m : hits)
        wordBits_[m.id >> 6] |= std::uint64_t{1} << (m.id & 63);
    struct ClearAfterUse {
        std::vector<std::uint64_t>& bits;
        const std::vector<Match>& hits;
        ~ClearAfterUse() {
            for (const Match& m : hits)
                bits[m.id >> 6] = 0;
        }
    } clearAfterUse{wordBits_, hits};

    std::vector<std::string_view> folderNeedles(
        needles.begin(),
        needles.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(needles.size(), 64)));
    std::uint64_t required = 0;
    for (std::size_t w = 0; w < folderNeedles.size(); ++w) {
        if (folderNeedles[w].find('/') != std::string_view::npos)
            folderNeedles[w] = {};
        else
            required |= std::uint64_t{1} << w;
    }
    const FileRecord* records = store_->records();
    std::atomic<std::size_t> tested{0}, folderNames{0};
    std::vector<Match> found = runSharded<Match>(
        *pool_, n, [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            FolderWords reached(*store_, wordBits_);
            FolderWords folders(*store_, folderNeedles);
            std::size_t candidates = 0;
            for (std::size_t i = from; i < to; ++i) {
                const auto id = static_cast<std::uint32_t>(i);
                const FileRecord& record = records[id];
                if (record.flags.contains(RecordFlags::deleted)) continue;
                if (((wordBits_[id >> 6] >> (id & 63)) & 1) == 0 &&
                    reached.above(record.parentID) == 0)
                    continue;
                // The words in the record's own name, and the best grade among them (the
                // earlier word on a tie).
                ++candidates;
                const std::string_view name = store_->nameBytes(id);
                std::uint64_t own = 0;
                bool any = false;
                Scored best;
                for (std::size_t w = 0; w < needles.size(); ++w) {
                    const std::size_t p = SubstringScan::find(needles[w], name);
                    if (p == std::string_view::npos) continue;
                    if (w < 64) own |= std::uint64_t{1} << w;
                    const MatchQuality q = SubstringScan::grade(name, p, needles[w].size());
                    if (!any || q < best.quality) best = {q, static_cast<std::int32_t>(p)};
                    any = true;
                }
                if (!any) continue;
                if ((own & required) != required) own |= folders.above(record.parentID);
                if ((own & required) == required)
                    out.push_back(Match{id, best.quality, best.offset});
            }
            tested += candidates;
            folderNames += folders.namesTested();
        });
    work_.recordsTested += tested;
    work_.folderNamesTested += folderNames;
    return found;
}

} // namespace ulmaro
