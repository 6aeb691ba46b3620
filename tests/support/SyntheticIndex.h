/*
 * Generates a reproducible index for tests and benchmarks. SyntheticNames is a splitmix64
 * generator that also draws words, file names and folder names from a fixed word list, made-up
 * words and special folder names. syntheticIndex grows a tree under /home/user: it repeatedly
 * takes an open folder, fills it with files and adds its new subfolders to the open list, with
 * every choice drawn from one generator seeded by the caller. cachedSyntheticFile writes such an
 * index once to a file named after count and seed, cachedSyntheticStore opens that file, and
 * placeFreshSyntheticIndex copies it elsewhere and marks the copy just modified.
 */
#pragma once

// A generated index that looks like a home folder: nested folders of mixed-case names with
// separators, numbers, extensions, a little non-ASCII, some hidden and application folders,
// attributes on most records and a few deleted records. Deterministic for a given seed.
//
//   IndexBuilder b = ulmaro::bench::syntheticIndex(2'000'000);
//   auto store = ulmaro::bench::cachedSyntheticStore(2'000'000); // written once under /tmp

#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro::bench {

class SyntheticNames {
public:
    // Multiplying by an odd constant is one-to-one modulo 2^64, so distinct seeds start from
    // distinct states; seed 0 starts at state 1.
    explicit SyntheticNames(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    // Each call adds the constant to the state and mixes the sum, so a generator's output depends
    // only on its seed and on how many values were drawn before.
    std::uint64_t next() {
        // splitmix64: fast, and the same on every platform.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be 0, because the modulo would divide by zero. below(5) gives 0 to 4.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // chance(45) is true when below(100) gives 0 to 44.
    bool chance(unsigned percent) { return below(100) < percent; }

    /// A common word, or one of tens of thousands of rarer made-up words (skewed towards the
    /// first ones, as real vocabularies are).
    std::string word() {
        std::string w;
        if (chance(45)) {
            w = words()[below(words().size())];
        } else {
            // next() >> 11 keeps 53 bits, which the divisor scales to u in [0, 1). Cubing skews u
            // towards 0: u = 0.5 gives 64000 × 0.125 = word 8000, so half the draws land in the
            // first eighth of the vocabulary.
            const double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
            w = madeUpWord(static_cast<std::size_t>(vocabulary * u * u * u));
        }
        // Style 0 to 2 (30%) capitalises the first letter, 3 (10%) upper-cases every letter, and 4
        // to 9 leave the word as it is. Only bytes a to z change, by minus 32, so "日本語" and the
        // accents of "résumé" stay untouched.
        const std::size_t style = below(10);
        if (style < 3 && !w.empty() && w[0] >= 'a' && w[0] <= 'z')
            w[0] = static_cast<char>(w[0] - 32);
        if (style == 3)
            for (char& c : w)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return w;
    }

    static constexpr std::size_t vocabulary = 64000;

    /// Made-up word number `index` (below `vocabulary`): 4 to 8 random lower-case letters.
    static std::string madeUpWord(std::size_t index) {
        // Seeds a throwaway generator from the index, so word number i is the same on every call
        // and never depends on the caller's generator state.
        SyntheticNames g(0xC0FFEE + index);
        // below(5) gives 0 to 4, hence lengths of 4 to 8 letters.
        std::string w(4 + g.below(5), 'a');
        for (char& c : w)
            c = static_cast<char>('a' + g.below(26));
        return w;
    }

    /// A file name; half of them reuse the folder's own theme word, as folders hold related files.
    std::string fileName(const std::string& theme = {}) {
        static constexpr std::array<std::string_view, 24> exts = {
            "jpg", "png", "pdf",   "txt",  "cpp", "h",   "js",  "json",
            "md",  "py",  "swift", "html", "css", "JPG", "mp3", "mov",
            "zip", "doc", "xls",   "log",  "csv", "xml", "o",   "plist"};
        std::string name;
        // The separator and the suffix are drawn separately. With the theme "budget" this gives
        // e.g. "budget_412", "budget 412" or "budget notes".
        if (!theme.empty() && chance(50)) {
            name = theme;
            name += chance(50) ? "_" : " ";
            name += chance(50) ? word() : std::to_string(below(1000));
        } else
            switch (below(8)) {
            case 0:
                name = "IMG_" + std::to_string(1000 + below(9000));
                break;
            case 1:
                name = word() + "_" + std::to_string(below(500));
                break;
            case 2:
                name = word() + " " + word() + " (" + std::to_string(below(9)) + ")";
                break;
            case 3:
                name = word() + "-" + word() + "-" + word();
                break;
            case 4:
                name = word() + word();
                break;
            case 5:
                name = word() + "." + word();
                break;
            default:
                name = word() + (chance(50) ? "_" : "") + word();
                break;
            }
        // 3% get a leading dot, which syntheticIndex then flags as hidden.
        if (chance(3)) {
            std::string hidden(1, '.');
            hidden += name;
            name = std::move(hidden);
        }
        // 92% get an extension, so a name may hold two dots, e.g. case 5's "notes.draft" becomes
        // "notes.draft.pdf".
        if (!chance(8)) {
            name += '.';
            name += exts[below(exts.size())];
        }
        return name;
    }

    std::string folderName() {
        // The checks run in order, giving 4% special names, 28.8% two words, 13.44% numbered and
        // 53.76% a single word.
        if (chance(4)) return std::string(specialFolders()[below(specialFolders().size())]);
        if (chance(30)) return word() + " " + word();
        if (chance(20)) return word() + "_" + std::to_string(below(100));
        return word();
    }

private:
    // "budget" is listed twice, so it is drawn twice as often as each other common word.
    static const std::vector<std::string_view>& words() {
        static const std::vector<std::string_view> w = {
            "report",      "invoice",     "photo",    "holiday",    "summer",    "project",
            "budget",      "notes",       "draft",    "final",      "backup",    "archive",
            "music",       "video",       "document", "letter",     "contract",  "scan",
            "receipt",     "meeting",     "agenda",   "slides",     "design",    "logo",
            "icon",        "banner",      "test",     "main",       "index",     "util",
            "helper",      "config",      "settings", "data",       "export",    "import",
            "sample",      "demo",        "readme",   "license",    "changelog", "module",
            "package",     "client",      "server",   "api",        "model",     "view",
            "controller",  "service",     "network",  "cache",      "image",     "thumb",
            "preview",     "render",      "shader",   "texture",    "sound",     "track",
            "album",       "artist",      "playlist", "podcast",    "episode",   "season",
            "movie",       "family",      "wedding",  "birthday",   "travel",    "paris",
            "berlin",      "tokyo",       "london",   "garden",     "recipe",    "kitchen",
            "budget",      "tax",         "salary",   "resume",     "cover",     "thesis",
            "chapter",     "figure",      "table",    "results",    "analysis",  "experiment",
            "measurement", "calibration", "firmware", "driver",     "kernel",    "shell",
            "script",      "build",       "release",  "debug",      "version",   "patch",
            "diff",        "merge",       "résumé",   "Übersicht",  "naïve",     "café",
            "日本語",      "写真",        "Ärger",    "straße",     "q3",        "2023",
            "2024",        "v2",          "x86",      "arm64",      "tmp",       "old",
            "new",         "copy",        "untitled", "screenshot", "recording", "keyword",
            "zebra",       "quartz"};
        return w;
    }
    // ".git" starts with a dot, so it becomes a hidden folder.
    static const std::vector<std::string_view>& specialFolders() {
        static const std::vector<std::string_view> f = {
            "node_modules", ".git",    "Caches",  "build",         "dist",
            "vendor",       "src",     "lib",     "Downloads",     "Documents",
            "Pictures",     "Desktop", "Library", "site-packages", "Logs"};
        return f;
    }

    std::uint64_t state_;
};

/// `count` records (at least 3): the root "", "home", "user", and a tree below it.
inline IndexBuilder syntheticIndex(std::size_t count, std::uint64_t seed = 1) {
    SyntheticNames g(seed);
    IndexBuilder b(count, count * 20);
    const RecordFlags dir = RecordFlags::isDirectory;
    // The root comes first under FileRecord::rootParentID, with "home" and "user" chained below
    // it. user opens the list at depth 2.
    const std::uint32_t root = b.addEntry("", FileRecord::rootParentID, dir, 0);
    const std::uint32_t home = b.addEntry("home", root, dir, 0);
    const std::uint32_t user = b.addEntry("user", home, dir, 0);
    struct Open {
        std::uint32_t id;
        unsigned depth;
    };
    std::vector<Open> open = {{user, 2}};
    // 95% of records get attributes. Of these, 10% draw the first value below 4,000,000,000 and
    // the rest below 2,000,000. The second value lies from 1,600,000,000 to 1,749,999,999.
    auto addAttributes = [&](std::uint32_t id) {
        if (g.chance(95))
            b.setAttributes(id, g.chance(10) ? g.next() % 4'000'000'000ull : g.next() % 2'000'000,
                            static_cast<std::uint32_t>(1'600'000'000 + g.below(150'000'000)));
    };
    while (b.count() < count) {
        // Once every open folder is used up, user is opened again, so the loop always has a parent
        // to fill.
        if (open.empty()) open.push_back({user, 2});
        // Mostly the folders made last, as a depth-first walk would list them.
        const std::size_t pick = open.size() - 1 - g.below(std::min<std::size_t>(open.size(), 6));
        const Open parent = open[pick];
        // Moving the last entry into the chosen slot removes the pick in constant time but
        // reorders the list. When pick is already the last, the entry is assigned to itself and
        // then popped.
        open[pick] = open.back();
        open.pop_back();
        // 1 to 200 files for 10% of parents, otherwise 1 to 25. Every folder but user is filled at
        // most once.
        const std::size_t files = 1 + g.below(g.chance(10) ? 200 : 25);
        const std::string theme = g.word();
        // Parents at depth 14 get no subfolders, so the deepest folder is at depth 14, twelve
        // levels below user.
        const std::size_t folders = parent.depth < 14 ? g.below(6) : 0;
        // Both loops stop as soon as b.count() reaches count.
        for (std::size_t i = 0; i < files && b.count() < count; ++i) {
            RecordFlags flags;
            if (g.chance(1)) flags.insert(RecordFlags::deleted);
            const std::string name = g.fileName(theme);
            if (name[0] == '.') flags.insert(RecordFlags::isHidden);
            addAttributes(b.addEntry(name, parent.id, flags, 0));
        }
        for (std::size_t i = 0; i < folders && b.count() < count; ++i) {
            RecordFlags flags = dir;
            std::string name = g.folderName();
            // 1% of folders get ".app" and isApp. The hidden check that follows looks only at the
            // first character, so the suffix doesn't change it.
            if (g.chance(1)) {
                name += ".app";
                flags.insert(RecordFlags::isApp);
            }
            if (name[0] == '.') flags.insert(RecordFlags::isHidden);
            if (g.chance(1)) flags.insert(RecordFlags::deleted);
            const std::uint32_t id = b.addEntry(name, parent.id, flags, 0);
            addAttributes(id);
            // The new folder becomes a candidate parent one level deeper for later passes.
            open.push_back({id, parent.depth + 1});
        }
    }
    return b;
}

/// Where benchmarks keep their generated files: $ULMARO_BENCH_DIR, default /tmp/ulmaro-bench.
inline std::filesystem::path benchDirectory() {
    const char* env = std::getenv("ULMARO_BENCH_DIR");
    // When ULMARO_BENCH_DIR is set, its value is used as it stands.
    return env != nullptr ? std::filesystem::path(env) : std::filesystem::path("/tmp/ulmaro-bench");
}

/// The synthetic index of `count` records, written once to a file under `benchDirectory()`.
inline std::filesystem::path cachedSyntheticFile(std::size_t count, std::uint64_t seed = 1) {
    const std::filesystem::path dir = benchDirectory();
    // E.g. count 2000000 with seed 1 gives synthetic-v3-2000000-1.bin.
    const std::filesystem::path file =
        dir / ("synthetic-v3-" + std::to_string(count) + "-" + std::to_string(seed) + ".bin");
    // Only existence is checked, so a file already there is reused as it is. It is written with an
    // empty volume list.
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(dir);
        IndexWriter::write(syntheticIndex(count, seed), {}, file);
    }
    return file;
}

/// That file, opened.
inline std::shared_ptr<const IndexStore> cachedSyntheticStore(std::size_t count,
                                                              std::uint64_t seed = 1) {
    return IndexStore::open(cachedSyntheticFile(count, seed));
}

/// The synthetic index copied to `index` (once) with a fresh file date, so a coordinator
/// serves it without asking for a rescan.
inline void placeFreshSyntheticIndex(std::size_t count, const std::filesystem::path& index) {
    // Always the seed-1 index.
    const std::filesystem::path source = cachedSyntheticFile(count);
    std::filesystem::create_directories(index.parent_path());
    std::error_code ignored;
    // Copies only when the target is absent, and copy errors are dropped into ignored.
    if (!std::filesystem::exists(index)) std::filesystem::copy_file(source, index, ignored);
    // The date is reset to now on every call, even when the copy was already there; errors are
    // ignored here too.
    std::filesystem::last_write_time(index, std::filesystem::file_time_type::clock::now(), ignored);
}

} // namespace ulmaro::bench
