/*
 * Builds a file tree on disk for benchmarks, drawing every name, count and choice from one
 * TreeRandom seeded in the constructor. make opens the root and calls home, which first creates a
 * few fixed places (.local/share/applications, Downloads). It then splits the rest of the budget
 * by percentage among named top folders and fills each with tree. tree fills a folder with files,
 * may add a .git, an .app bundle or a node_modules chain, then splits what is left among weighted
 * subfolders by recursion. Every successful creation bumps created_, and each caller measures what
 * it used as a difference of created_, so budgets follow entries actually made rather than
 * attempts.
 */
#pragma once

// A deterministic generator of a realistic file tree: the same entry count and seed give
// the same names and shape on every machine. Deep project folders and shallow wide ones,
// hidden folders (.git, .cache), long and non-UTF-8 names, symbolic links (some dangling),
// ".app" bundles, ".desktop" launchers in "applications" folders and ".AppImage" files.
// Files are empty: a scan reads names, not contents.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ulmaro::bench {

// Concatenation by appends (GCC 12 warns falsely about "literal" + std::string).
inline std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts)
        out.append(part);
    return out;
}

// splitmix64: the same numbers on every machine.
class TreeRandom {
public:
    explicit TreeRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Each call adds a fixed odd constant to the state, then mixes the sum with xor-shifts and
        // multiplies; the state is the only thing carried from one call to the next.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n == 0 returns 0 rather than dividing by zero; otherwise the result is in 0..n-1.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }

private:
    std::uint64_t state_;
};

/// `root`, created as needed, opened as a folder.
inline int openTreeRoot(const std::filesystem::path& root) {
    // Succeeds without change if the folder already exists; the returned descriptor belongs to the
    // caller.
    std::filesystem::create_directories(root);
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), root.string());
    return fd;
}

class TreeMaker {
public:
    /// `smallFolders`: a developer's home of checked-out sources and unpacked packages, about
    /// five entries a folder, where the default holds about twenty.
    explicit TreeMaker(std::uint64_t seed, bool smallFolders = false)
        : random_(seed), smallFolders_(smallFolders) {}

    /// Creates `entries` entries under `root` (created as needed, must be empty).
    /// Returns the number created.
    std::uint64_t make(const std::filesystem::path& root, std::uint64_t entries) {
        const int fd = openTreeRoot(root);
        // Reset so each call counts only its own entries; the random state is not reset, so a
        // second call on the same maker builds a different tree.
        created_ = 0;
        home(fd, entries);
        ::close(fd);
        // Can be below `entries` when generated names collide, because a creation that fails is
        // skipped and not retried.
        return created_;
    }

private:
    std::uint64_t next() { return random_.next(); }
    std::uint64_t below(std::uint64_t n) { return random_.below(n); }
    // The argument is per mille: chance(20) is 2%, chance(500) is 50%.
    bool chance(unsigned percentTimesTen) { return below(1000) < percentTimesTen; }

    std::string word() {
        static const char* const words[] = {
            "report",  "notes",   "image",   "build",  "main",    "index",  "data",   "test",
            "config",  "draft",   "summary", "photo",  "invoice", "utils",  "module", "readme",
            "backup",  "chapter", "design",  "budget", "client",  "server", "render", "sample",
            "holiday", "scan",    "letter",  "video",  "track",   "lib",    "core",   "view"};
        return words[below(std::size(words))];
    }
    std::string extension() {
        static const char* const extensions[] = {".txt", ".pdf", ".jpg",  ".png",  ".cpp",  ".h",
                                                 ".py",  ".md",  ".json", ".mp3",  ".docx", ".js",
                                                 ".o",   ".log", ".html", ".swift"};
        return extensions[below(std::size(extensions))];
    }

    std::string fileName() {
        std::string name;
        const std::uint64_t roll = below(1000);
        // The roll splits names into 1% long, 0.5% Latin-1, 4.5% hidden dotfiles and 94% ordinary
        // word-plus-extension names.
        if (roll < 10) { // long names, up to the 255-byte limit
            // The length is 100..255. Words are appended until the name is at least that long,
            // then cut to length-4 so ".txt" brings it to exactly length; for example, 120 gives
            // 116 bytes plus ".txt".
            const std::size_t length = 100 + below(156);
            while (name.size() < length)
                name.append(word()).append("_");
            name.resize(length - 4);
            name += ".txt";
        } else if (roll < 15) { // Latin-1 bytes from an old archive: not UTF-8
            name = join({word(), "_caf\xe9_", std::to_string(below(1000)), extension()});
        } else if (roll < 60) {
            // Hidden names have no extension; half of them end in "rc", as in ".notesrc".
            name = join({".", word(), chance(500) ? "rc" : ""});
        } else {
            name = join({word(), chance(500) ? join({"_", std::to_string(below(10000))}) : "",
                         extension()});
        }
        return name;
    }
    std::string folderName() {
        const std::uint64_t roll = below(1000);
        // 3% hidden, 0.5% carrying the bytes 0xFF 0xFE (never valid UTF-8), and otherwise a 40%
        // chance of a numeric suffix.
        if (roll < 30) return join({".", word()});
        if (roll < 35) return join({word(), "-\xff\xfe-", std::to_string(below(100))});
        return join({word(), chance(400) ? std::to_string(below(100)) : ""});
    }

    // Each helper creates exactly one entry, unless the name is taken (then none).
    bool file(int dir, const std::string& name) {
        // S_IFREG makes mknodat create an empty regular file without opening it; on failure, such
        // as an existing name, created_ is unchanged.
        if (::mknodat(dir, name.c_str(), S_IFREG | 0644, 0) != 0) return false;
        ++created_;
        return true;
    }
    bool link(int dir, const std::string& name, const std::string& target) {
        // symlinkat does not require the target to exist, so dangling targets are created as
        // readily as others.
        if (::symlinkat(target.c_str(), dir, name.c_str()) != 0) return false;
        ++created_;
        return true;
    }
    int folder(int dir, const std::string& name) {
        if (::mkdirat(dir, name.c_str(), 0755) != 0) return -1;
        ++created_;
        // If openat fails after mkdirat succeeded, the folder is counted but -1 is returned, and
        // callers then skip filling it; a valid descriptor must be closed by the caller.
        return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    // Up to `budget` entries inside `dir`; returns how many were made.
    std::uint64_t files(int dir, std::uint64_t budget) {
        const std::uint64_t start = created_;
        // Stops after twice `budget` attempts, so repeated name collisions cannot loop forever;
        // for example, budget 10 tries at most 20 times.
        for (std::uint64_t i = 0; i < budget * 2 && created_ - start < budget; ++i) {
            // Links come only after this call has made an entry. 2% of tries make a link; 30% of
            // those point into ../missing, and the rest point at a freshly drawn file name that
            // need not exist.
            if (chance(20) && created_ - start > 0) {
                const bool dangling = chance(300);
                link(dir, join({word(), "-link", std::to_string(i)}),
                     dangling ? join({"../missing/", word()}) : fileName());
            } else {
                file(dir, fileName());
            }
        }
        return created_ - start;
    }

    // A folder tree holding `budget` entries.
    void tree(int dir, std::uint64_t budget, int depth) {
        std::uint64_t used = 0;
        // Wide folders (photo dumps, build outputs) and ordinary ones.
        std::uint64_t fileCount = smallFolders_ ? (chance(1) ? 300 + below(2500) : 1 + below(10))
                                  : chance(40)  ? 300 + below(2500)
                                                : 2 + below(25);
        // Small budgets and depths past 14 put everything into files, which ends the recursion
        // here.
        if (budget < (smallFolders_ ? 8 : 40) || depth > 14) fileCount = budget;
        used += files(dir, std::min(fileCount, budget));
        if (used >= budget) return;

        // Each extra needs enough remaining budget: gitRepository's fan-out is sized from its
        // budget, and deepChain is capped at 60.
        if (depth >= 1 && chance(30) && budget - used > 600)
            used += gitRepository(dir, budget - used);
        if (chance(15) && budget - used > 20) used += appBundle(dir);
        if (chance(10) && budget - used > 30)
            used += deepChain(dir, std::min<std::uint64_t>(budget - used, 60));
        if (used >= budget) return;

        const std::uint64_t rest = budget - used;
        // The number of subfolders is 3..10 near the top and 1..6 deeper, and never more than the
        // remaining entries.
        const std::uint64_t k =
            std::min<std::uint64_t>(rest, depth < 3 ? 3 + below(8) : 1 + below(6));
        std::vector<std::uint64_t> weights(k);
        std::uint64_t total = 0;
        for (auto& w : weights)
            total += (w = 1 + below(100) * below(100));
        std::uint64_t given = 0;
        for (std::uint64_t i = 0; i < k; ++i) {
            // The last child takes whatever is left. Because given counts real creations,
            // shortfalls from collisions or skipped folders roll into it; for example, rest 100
            // and weights 10/30/60 give 10, 30, then 100 minus what the first two made.
            std::uint64_t share = i + 1 == k ? rest - given : rest * weights[i] / total;
            share = std::min(share, rest - given);
            if (share == 0) continue;
            const std::uint64_t before = created_;
            // Suffixing the index from the second child on lowers the chance of a name clash among
            // siblings.
            const int child = folder(dir, join({folderName(), i > 0 ? std::to_string(i) : ""}));
            if (child < 0) continue;
            // The folder itself used one entry of the share, so its subtree gets share-1.
            if (share > 1) tree(child, share - 1, depth + 1);
            ::close(child);
            given += created_ - before;
        }
    }

    // .git with a fan-out of object folders.
    std::uint64_t gitRepository(int dir, std::uint64_t budget) {
        const std::uint64_t start = created_;
        const int git = folder(dir, ".git");
        if (git < 0) return 0;
        for (const char* name : {"HEAD", "config", "description", "index", "packed-refs"})
            file(git, name);
        const int objects = folder(git, "objects");
        // One object folder per six budget units, up to 256 (00..ff); each folder holds 1..4
        // files.
        const std::uint64_t fanOut = std::min<std::uint64_t>(256, budget / 6);
        for (std::uint64_t i = 0; i < fanOut && objects >= 0; ++i) {
            char hex[17]; // room for any value: the compiler need not know that i < 256
            std::snprintf(hex, sizeof hex, "%02llx", static_cast<unsigned long long>(i));
            const int sub = folder(objects, hex);
            if (sub < 0) continue;
            for (std::uint64_t j = 0, n = 1 + below(4); j < n; ++j) {
                char name[39];
                // 16 + 16 + 6 hex digits make a 38-character name, which fills the 39-byte buffer
                // with its terminator.
                std::snprintf(name, sizeof name, "%016llx%016llx%06llx",
                              static_cast<unsigned long long>(next()),
                              static_cast<unsigned long long>(next()),
                              static_cast<unsigned long long>(below(1 << 24)));
                file(sub, name);
            }
            ::close(sub);
        }
        if (objects >= 0) ::close(objects);
        ::close(git);
        return created_ - start;
    }

    // Name.app/Contents/{MacOS,Resources}/…
    std::uint64_t appBundle(int dir) {
        const std::uint64_t start = created_;
        std::string name = word();
        // Every word is lowercase ASCII, so this turns the first letter into a capital.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        const int app = folder(dir, join({name, ".app"}));
        if (app < 0) return 0;
        const int contents = folder(app, "Contents");
        if (contents >= 0) {
            file(contents, "Info.plist");
            for (const char* sub : {"MacOS", "Resources"}) {
                const int d = folder(contents, sub);
                if (d < 0) continue;
                files(d, 3 + below(8));
                ::close(d);
            }
            ::close(contents);
        }
        ::close(app);
        return created_ - start;
    }

    // node_modules-style nesting, one folder inside the next.
    std::uint64_t deepChain(int dir, std::uint64_t budget) {
        const std::uint64_t start = created_;
        // The caller's dir is kept only as the first parent and is never closed here; the closing
        // loop starts at index 1.
        std::vector<int> open{dir};
        // Each level costs two entries (folder and package.json), and a level is added only while
        // two more stay under the budget; budget 31 stops after 15 levels and 30 entries.
        for (std::uint64_t level = 0; level < 20 && created_ - start + 2 < budget; ++level) {
            // Alternates node_modules with a package-like word folder.
            const int d = folder(open.back(), level % 2 == 0 ? "node_modules" : word());
            if (d < 0) break;
            open.push_back(d);
            file(d, "package.json");
        }
        for (std::size_t i = 1; i < open.size(); ++i)
            ::close(open[i]);
        return created_ - start;
    }

    // A home folder: the usual places, then the budget shared among them.
    void home(int root, std::uint64_t budget) {
        const std::uint64_t start = created_;
        // Below 200 entries the fixed places are skipped and the root is filled like any folder.
        if (budget < 200) {
            tree(root, budget, 0);
            return;
        }
        const int local = folder(root, ".local");
        const int share = local >= 0 ? folder(local, "share") : -1;
        const int apps = share >= 0 ? folder(share, "applications") : -1;
        for (int i = 0; apps >= 0 && i < 40; ++i)
            file(apps, join({"org.", word(), ".", word(), std::to_string(i), ".desktop"}));
        for (int fd : {apps, share, local})
            if (fd >= 0) ::close(fd);
        const int downloads = folder(root, "Downloads");
        for (int i = 0; downloads >= 0 && i < 8; ++i)
            file(downloads, join({word(), "-", std::to_string(i), "-x86_64.AppImage"}));
        if (downloads >= 0) ::close(downloads);

        // Entries spent on the fixed places, at most 52, are taken off before the percentage
        // split.
        const std::uint64_t fixed = created_ - start;
        const std::uint64_t rest = budget > fixed ? budget - fixed : 0;
        // name, share of the budget in percent
        const std::pair<const char*, unsigned> places[] = {
            {"Documents", 14}, {"Pictures", 8}, {"Music", 5},   {"projects", 30}, {".cache", 12},
            {".config", 3},    {"src", 20},     {"Desktop", 2}, {"Library", 5},   {"misc", 1}};
        std::uint64_t given = 0;
        for (std::size_t i = 0; i < std::size(places); ++i) {
            std::uint64_t portion =
                i + 1 == std::size(places) ? rest - given : rest * places[i].second / 100;
            const std::uint64_t before = created_;
            const int d = folder(root, places[i].first);
            if (d < 0) continue;
            // Depth 1 lets a .git repository appear directly inside these places.
            if (portion > 1) tree(d, portion - 1, 1);
            ::close(d);
            given += created_ - before;
        }
    }

    TreeRandom random_;
    bool smallFolders_;
    // Shared counter of successful creations across all helpers.
    std::uint64_t created_ = 0;
};

} // namespace ulmaro::bench
