#pragma once

// A deterministic tree of plain names: folders "<word>_<n>" and files "<word>_<n>.<ext>", the
// words drawn evenly from 1024 made-up ones (among them "quasar", "nebula" and "comet"), so
// each word stands in about one name in a thousand while digits and extensions stand in most.
// The shape of names that queries of several words ("quasar txt 7") meet every day.

#include "MakeTree.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro::bench {

class WordTreeMaker {
public:
    explicit WordTreeMaker(std::uint64_t seed) : random_(seed) {}

    /// The 1024 words, the same for every seed.
    static const std::vector<std::string>& words() {
        static const std::vector<std::string> list = [] {
            static const char consonants[] = "bdfgklmnprstvz";
            static const char vowels[] = "aeiou";
            std::set<std::string> seen{"quasar", "nebula", "comet"};
            std::vector<std::string> out(seen.begin(), seen.end());
            WordTreeMaker g(0x5eed);
            while (out.size() < 1024) {
                std::string w;
                for (std::uint64_t s = 0, n = 2 + g.below(2); s < n; ++s) {
                    w += consonants[g.below(sizeof consonants - 1)];
                    w += vowels[g.below(sizeof vowels - 1)];
                }
                if (seen.insert(w).second) out.push_back(w);
            }
            return out;
        }();
        return list;
    }

    /// Creates about `entries` entries under `root` (created as needed, must be empty).
    /// Returns the number created.
    std::uint64_t make(const std::filesystem::path& root, std::uint64_t entries) {
        const int fd = openTreeRoot(root);
        created_ = 0;
        tree(fd, entries, 0);
        ::close(fd);
        return created_;
    }

private:
    std::uint64_t below(std::uint64_t n) { return random_.below(n); }

    std::string word() { return words()[below(words().size())]; }
    std::string extension() {
        static const char* const extensions[] = {"txt", "pdf",  "jpg",  "png",  "md",   "csv",
                                                 "log", "json", "mp3",  "docx", "xlsx", "py",
                                                 "cpp", "h",    "html", "zip"};
        return extensions[below(std::size(extensions))];
    }

    void tree(int dir, std::uint64_t budget, int depth) {
        std::uint64_t used = 0;
        const std::uint64_t fileCount = budget < 200 || depth >= 5 ? budget : 20 + below(160);
        for (std::uint64_t i = 0; i < fileCount * 2 && used < fileCount; ++i) {
            const std::string name =
                join({word(), "_", std::to_string(below(10000)), ".", extension()});
            if (::mknodat(dir, name.c_str(), S_IFREG | 0644, 0) == 0) ++used, ++created_;
        }
        if (used >= budget) return;
        const std::uint64_t rest = budget - used;
        const std::uint64_t k = std::min<std::uint64_t>(rest, 2 + below(7));
        std::uint64_t given = 0;
        for (std::uint64_t i = 0; i < k && given < rest; ++i) {
            // Shares between a half and one and a half of an even split.
            const std::uint64_t even = rest / k;
            std::uint64_t share = i + 1 == k ? rest - given : even / 2 + below(even + 1);
            share = std::min(share, rest - given);
            if (share == 0) continue;
            const std::string name = join({word(), "_", std::to_string(below(100))});
            if (::mkdirat(dir, name.c_str(), 0755) != 0) continue;
            ++created_;
            const std::uint64_t before = created_;
            const int child = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child < 0) continue;
            if (share > 1) tree(child, share - 1, depth + 1);
            ::close(child);
            given += created_ - before + 1;
        }
    }

    TreeRandom random_;
    std::uint64_t created_ = 0;
};

} // namespace ulmaro::bench
