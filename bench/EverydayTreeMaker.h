/*
 * Fills an empty folder with a reproducible tree of everyday-looking files and folders and stops
 * at an exact number of entries. make() opens the root and makes a home, user and usr skeleton. It
 * then hands each next piece of work to whichever of ten areas lags furthest behind its share.
 * Each piece method makes folders through folder() and files through file(). Both count every new
 * entry in created_ and refuse to make more once limit_ is reached, so the piece methods can only
 * do useful work inside make(), which sets those counters. Every random choice is drawn from
 * random_, seeded in the constructor.
 */
#pragma once

// A deterministic tree of everyday names, laid out as a used machine holds them: camera folders
// of hundreds of IMG_1234.JPG or DSC01234.JPG, office documents ("Meeting notes 2023-04-12.docx",
// "Invoice 2023-0041 final.pdf"), source trees of .cpp, .h and .json files with their build
// folders, packages and .git objects, music albums, caches of hashed names, configuration
// folders and a system part (headers, libraries, documentation, icons, translations). Words
// that are common overall gather in some folders and are missing from most, as on a real disk,
// so that words which are each common rarely meet in one name or path.

#include "MakeTree.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro::bench {

class EverydayTreeMaker {
public:
    // Only stores the seed; nothing touches the disk until make().
    explicit EverydayTreeMaker(std::uint64_t seed) : random_(seed) {}

    /// Creates `entries` entries under `root` (created as needed, must be empty); returns how
    /// many were made.
    std::uint64_t make(const std::filesystem::path& root, std::uint64_t entries) {
        // Every later folder and file hangs off this descriptor; it is closed with the rest at the
        // end.
        const int fd = openTreeRoot(root);
        // Resetting both counters lets one maker run make() again; the skeleton folders below
        // already count toward `entries`.
        created_ = 0;
        limit_ = entries;
        // The skeleton folders are counted like any other entry, so a very small `entries` can be
        // used up by them alone.
        const int home = folder(fd, "home");
        const int user = folder(home, "alex");
        const int usr = folder(fd, "usr");
        // Each area's share of the entries, in tenths of a percent, then pieces of it until the
        // tree is full: a camera folder, a project, a package, a year of documents.
        struct Area {
            // Tenths of a percent: the ten shares in the table add up to 1000.
            unsigned share;
            // The piece method to run, called on `at` through the member pointer.
            void (EverydayTreeMaker::*piece)(int);
            // The area's parent folder; -1 when it could not be made or opened.
            int at;
        };
        // These descriptors stay open for the whole run so every piece of an area reopens nothing
        // above its own folder.
        const int pictures = folder(user, "Pictures");
        const int documents = folder(user, "Documents");
        const int music = folder(user, "Music");
        const int videos = folder(user, "Videos");
        const int downloads = folder(user, "Downloads");
        const int projects = folder(user, "projects");
        const int cache = folder(user, ".cache");
        const int config = folder(user, ".config");
        const int local = folder(user, ".local");
        const int share = folder(local, "share");
        // Shares total 1000; projects and the system part together take 57 % of the entries.
        const Area areas[] = {
            {120, &EverydayTreeMaker::cameraFolder, pictures},
            {110, &EverydayTreeMaker::documentFolder, documents},
            {45, &EverydayTreeMaker::album, music},
            {10, &EverydayTreeMaker::videoFolder, videos},
            {20, &EverydayTreeMaker::downloadBatch, downloads},
            {270, &EverydayTreeMaker::project, projects},
            {80, &EverydayTreeMaker::cacheFolder, cache},
            {20, &EverydayTreeMaker::configFolder, config},
            {25, &EverydayTreeMaker::localShare, share},
            {300, &EverydayTreeMaker::systemPiece, usr},
        };
        // The area furthest behind its share makes the next piece.
        std::vector<std::uint64_t> made(std::size(areas), 0);
        // Ends only when created_ reaches limit_; file() and folder() never let it pass limit_.
        while (created_ < limit_) {
            std::size_t next = 0;
            // Cross-multiplying compares made[i]/share[i] with made[next]/share[next] without
            // dividing. Example: camera has 240 made at share 120, projects 270 at share 270; for
            // i = projects, 270·120 = 32400 < 240·270 = 64800, so projects go next. Ties keep the
            // lower index, so the first round goes to the camera area.
            for (std::size_t i = 1; i < std::size(areas); ++i)
                if (made[i] * areas[next].share < made[next] * areas[i].share) next = i;
            const std::uint64_t before = created_;
            if (areas[next].at >= 0) (this->*areas[next].piece)(areas[next].at);
            // The extra 1 moves an area's tally forward even when its piece made nothing, so the
            // turn passes on to the other areas.
            made[next] += created_ - before + 1;
        }
        // Negative descriptors, from folders that failed, are skipped.
        for (int d : {pictures, documents, music, videos, downloads, projects, cache, config, share,
                      local, usr, user, home, fd})
            if (d >= 0) ::close(d);
        // Equals `entries` here, since the loop above exits only when created_ reaches limit_.
        return created_;
    }

private:
    // A fixed-size word list, so pick() and pickSkewed() know N at compile time.
    template <std::size_t N>
    using Words = std::array<const char*, N>;

    // pick() indexes an array of N with this result, so it is relied on to stay below `n`.
    std::uint64_t below(std::uint64_t n) { return random_.below(n); }
    // True for `percent` of every hundred draws: chance(70) holds when the draw is 0 to 69.
    bool chance(unsigned percent) { return below(100) < percent; }
    template <std::size_t N>
    std::string pick(const Words<N>& words) {
        // Each of the N words is equally likely.
        return words[below(N)];
    }
    // Early entries of a list far more often than late ones, as words are used.
    template <std::size_t N>
    std::string pickSkewed(const Words<N>& words) {
        // First draws a bound k from 1 to N, then an index below k, so index i comes out with
        // chance (1/N)·Σ 1/k for k > i. For N = 32 the first word appears about 12.7 % of the time
        // and the last about 0.1 %.
        return words[below(below(N) + 1)];
    }
    // Subtracting 32 turns an ASCII lowercase first letter into its capital; any other first byte,
    // and an empty string, are returned unchanged.
    static std::string capital(std::string s) {
        if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
        return s;
    }
    // Zero-padded to at least `width` digits and never cut short when longer: digits(7, 2) gives
    // "07", digits(123, 2) gives "123".
    std::string digits(std::uint64_t value, int width) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
        return text;
    }
    // Lowercase hex, one draw per character.
    std::string hex(int length) {
        static const char nibbles[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < length; ++i)
            out += nibbles[below(16)];
        return out;
    }
    // `first`, followed `percent` times in a hundred by `separator` and a word of code.
    std::string compound(const std::string& first, const char* separator, unsigned percent) {
        // One draw decides the suffix and, only when it is taken, a second picks the word, e.g.
        // "parser" or "parser-socket".
        return chance(percent) ? join({first, separator, pick(codeWords)}) : first;
    }
    // One of thirteen consecutive years, uniformly.
    std::string year() { return std::to_string(2012 + below(13)); }
    std::string date(const std::string& y, const char* separator) {
        // Days stop at 28 so every month gives a real date; an empty separator gives an unbroken
        // eight-digit run, year then month then day.
        return join({y, separator, digits(1 + below(12), 2), separator, digits(1 + below(28), 2)});
    }

    // Each makes one entry, or none when the name is taken or the tree is full.
    bool file(int dir, const std::string& name) {
        // The bool tells callers whether the entry exists, which the trash pairs its info files
        // on.
        if (created_ >= limit_ || dir < 0) return false;
        // mknodat with S_IFREG makes an empty regular file without opening it, and fails on a name
        // already present, so a repeated name is neither made nor counted.
        if (::mknodat(dir, name.c_str(), S_IFREG | 0644, 0) != 0) return false;
        ++created_;
        return true;
    }
    // Opens the folder, made when missing (an existing one is opened and shared).
    int folder(int dir, const std::string& name) {
        // A failed parent gives -1, and -1 here gives -1 again, so nothing at all is made below a
        // folder that failed.
        if (dir < 0) return -1;
        // Only a directory that is really new counts toward created_.
        if (created_ < limit_ && ::mkdirat(dir, name.c_str(), 0755) == 0)
            ++created_;
        else if (created_ < limit_ && errno != EEXIST)
            return -1;
        // The descriptor belongs to the caller, who must close it, usually through Open.
        return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Closes its descriptor when it leaves scope; nested Opens close innermost first. Copying is
    // deleted so no descriptor is closed twice.
    struct Open {
        int fd;
        explicit Open(int f) : fd(f) {}
        ~Open() {
            if (fd >= 0) ::close(fd);
        }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
    };

    // MARK: - Pictures

    void cameraFolder(int pictures) {
        // Names of the folders an export or dated event folder is given.
        static const Words<24> events = {
            "Holiday",   "Rome",       "Paris",  "Beach",     "Birthday", "Wedding",
            "Christmas", "Hiking",     "Garden", "Kids",      "Zoo",      "Party",
            "Concert",   "Snow",       "Lake",   "Barcelona", "Berlin",   "London",
            "Road trip", "Graduation", "Easter", "Camping",   "Museum",   "Family"};
        const std::string y = year();
        std::string name;
        // Drawn once per folder, so all photos of one folder share one naming scheme; style 8
        // falls to the screenshot default.
        int style = static_cast<int>(below(9));
        // Now and then a photo service's export, its pictures each beside a ".json" of their own.
        switch (const std::uint64_t kind = below(40); kind < 39 ? kind % 5 : 5) {
        case 0:
            name = join({date(y, "-"), " ", pick(events)});
            break;
        case 1:
            name = join({pick(events), " ", y});
            break;
        case 2:
            // The slash makes two folder levels, e.g. "DCIM" holding "104CANON".
            name = join({"DCIM/", std::to_string(100 + below(20)), style < 3 ? "CANON" : "MSDCF"});
            break;
        case 3:
            name = join({"Camera Roll ", y});
            break;
        case 4:
            // Year and month as two nested folders.
            name = join({y, "/", digits(1 + below(12), 2)});
            break;
        default:
            name = join({"Takeout/Google Photos/", pick(events), " ", y});
            break;
        }
        int at = pictures;
        std::vector<int> opened;
        std::size_t begin = 0;
        // Splits the name at each '/' and opens every part under the one before. All descriptors
        // are kept in `opened` because `at`, the deepest, is where the photos go. On the last
        // part, substr with npos takes the rest of the name.
        for (;;) {
            const std::size_t slash = name.find('/', begin);
            at = folder(at, name.substr(begin, slash - begin));
            opened.push_back(at);
            if (slash == std::string::npos) break;
            begin = slash + 1;
        }
        // Only the export folders give each photo a ".json" sidecar.
        const bool takeout = name.starts_with("Takeout");
        // Between 40 and 1439 photos, weighted toward the low end by the nested draw.
        const std::uint64_t count = 40 + below(below(1400) + 1);
        // Rises by 1 to 3 per photo, so names climb with gaps like a camera's counter; the modulo
        // wraps it back to four or five digits.
        std::uint64_t number = below(9000);
        for (std::uint64_t i = 0; i < count && created_ < limit_; ++i, number += 1 + below(3)) {
            std::string photo;
            // Drawn per photo, so the photos of one folder spread over the year `y`.
            const std::string day = date(y, "");
            switch (style) {
            case 0:
            case 1:
                photo = join({"IMG_", digits(number % 10000, 4), ".JPG"});
                break;
            case 2:
                photo = join({"IMG_", day, "_", digits(below(240000), 6), ".jpg"});
                break;
            case 3:
            case 4:
                photo = join({"DSC", digits(number % 100000, 5), ".JPG"});
                break;
            case 5:
                photo = join({"DSC_", digits(number % 10000, 4), ".JPG"});
                break;
            case 6:
                photo = join({"PXL_", day, "_", digits(below(240000000), 9), ".jpg"});
                break;
            case 7:
                photo = join({"IMG-", day, "-WA", digits(number % 10000, 4), ".jpg"});
                break;
            default:
                photo = join({"Screenshot from ", date(y, "-"), " ", digits(below(24), 2), "-",
                              digits(below(60), 2), "-", digits(below(60), 2), ".png"});
                break;
            }
            // A name already present is refused by file(), so a folder can hold fewer photos than
            // `count`.
            file(at, photo);
            // Raw files beside their JPEGs, iPhone edits, videos, and takeout's sidecars.
            const std::string stem = photo.substr(0, photo.rfind('.'));
            // Each sidecar is an entry of its own and shares the photo's stem, e.g. "IMG_0412.CR2"
            // beside "IMG_0412.JPG".
            if (style < 2 && chance(12)) file(at, stem + ".CR2");
            if (style == 3 && chance(10)) file(at, stem + ".ARW");
            if (style == 0 && chance(4)) file(at, stem + ".AAE");
            if (style < 5 && chance(3)) file(at, stem + ".MOV");
            if (takeout) file(at, photo + ".json");
        }
        // Made after the photos, so they exist only when the limit still allows.
        if (chance(20)) file(at, "Thumbs.db");
        if (chance(10)) file(at, ".nomedia");
        // Closes every level the split above opened, the deepest included.
        for (int fd : opened)
            if (fd >= 0) ::close(fd);
    }

    // MARK: - Documents

    static constexpr Words<32> topics = {
        "Invoice",     "Report",        "Meeting notes", "Budget",   "Notes",
        "Letter",      "Contract",      "Summary",       "Proposal", "Minutes",
        "Agenda",      "Presentation",  "Quote",         "Receipt",  "Statement",
        "Timesheet",   "Plan",          "Review",        "Draft",    "Offer",
        "CV",          "Cover letter",  "Tax return",    "Payslip",  "Project plan",
        "Roadmap",     "Specification", "Checklist",     "Schedule", "Inventory",
        "Application", "Certificate"};
    // Used both as a document's subject and as a client folder under Work or Projects.
    static constexpr Words<32> subjects = {
        "Acme",     "Northwind", "Contoso", "Globex",   "Initech",   "Umbrella", "Hooli",
        "Q1",       "Q2",        "Q3",      "Q4",       "marketing", "sales",    "board",
        "team",     "HR",        "kitchen", "garden",   "car",       "house",    "school",
        "holiday",  "insurance", "bank",    "mortgage", "pension",   "health",   "client",
        "supplier", "annual",    "monthly", "weekly"};
    // "pdf" and "docx" appear twice each, so pick() draws them twice as often as the rest.
    static constexpr Words<12> officeExtensions = {"docx", "pdf", "xlsx", "odt", "pdf", "docx",
                                                   "pptx", "txt", "ods",  "doc", "md",  "csv"};

    // The extension and subject are drawn before the shape, whether the shape uses the subject or
    // not.
    std::string documentName(const std::string& topic, const std::string& y) {
        const std::string ext = pick(officeExtensions);
        const std::string subject = pick(subjects);
        const std::uint64_t shape = below(48);
        // Draws 0 to 46 fold by % 11, giving shapes 0 to 2 five chances each and shapes 3 to 10
        // four; only 47 reaches the summary shape, 1 in 48.
        switch (shape < 47 ? shape % 11 : 11) {
        case 0:
            return join({topic, " ", date(y, "-"), ".", ext});
        case 1:
            return join({topic, " - ", subject, ".", ext});
        case 2:
            return join({topic, "_", subject, "_", y, ".", ext});
        case 3:
            return join({topic, " ", subject, " ", y, " final.", ext});
        case 4:
            return join({topic, " ", subject, " v", std::to_string(1 + below(6)), ".", ext});
        case 5:
            return join({topic, " (", std::to_string(1 + below(4)), ").", ext});
        case 6:
            return join({topic, " ", subject, " draft.", ext});
        case 7:
            // A four-digit running number, e.g. "0041".
            return join({topic, " ", y, "-", digits(below(200), 4), ".", ext});
        case 8:
            return join({subject, " ", topic, ".", ext});
        case 9:
            return join({date(y, ""), "_", topic, ".", ext});
        case 10:
            return join({topic, " ", subject, " ", y, ".", ext});
        default:
            return join({topic, " ", date(y, "."), " summary.", ext});
        }
    }

    void documentFolder(int documents) {
        static const Words<12> kinds = {"Work",     "Personal", "Invoices",  "Taxes",
                                        "Meetings", "Reports",  "Contracts", "Letters",
                                        "Projects", "Archive",  "Scans",     "School"};
        const std::string kind = pick(kinds);
        const std::string y = year();
        // Two levels: the kind, then a client subject for Work and Projects or a year for all
        // others.
        Open top(folder(documents, kind));
        Open client(kind == "Work" || kind == "Projects" ? folder(top.fd, pick(subjects))
                                                         : folder(top.fd, y));
        const int at = client.fd;
        // Most of a folder is of one kind of document; the rest are whatever came along.
        std::string main = pickSkewed(topics);
        if (kind == "Invoices") main = "Invoice";
        if (kind == "Meetings") main = chance(70) ? "Meeting notes" : "Minutes";
        if (kind == "Reports") main = "Report";
        if (kind == "Taxes") main = "Tax return";
        // Between 5 and 64 attempts; repeated names are refused by file(), so fewer may be made.
        const std::uint64_t count = 5 + below(60);
        for (std::uint64_t i = 0; i < count && created_ < limit_; ++i)
            file(at, documentName(chance(70) ? main : pickSkewed(topics), y));
        // About one folder in seven gets an inner "old" or "Archive" of 3 to 22 documents.
        if (chance(15)) {
            Open old(folder(at, chance(50) ? "old" : "Archive"));
            for (std::uint64_t i = 0, n = 3 + below(20); i < n; ++i)
                file(old.fd, documentName(pickSkewed(topics), y));
        }
    }

    // MARK: - Music, videos, downloads

    static constexpr Words<40> titleWords = {
        "love",   "night", "blue",    "heart", "fire",   "dream",  "light",  "road",
        "summer", "rain",  "time",    "home",  "river",  "golden", "wild",   "stone",
        "moon",   "city",  "ocean",   "star",  "winter", "dance",  "shadow", "silver",
        "storm",  "angel", "paper",   "glass", "king",   "queen",  "ghost",  "garden",
        "echo",   "sun",   "morning", "last",  "little", "black",  "white",  "forever"};

    // Capitalised words joined by single spaces; the same word can repeat within a title.
    std::string title(int words) {
        std::string t;
        for (int i = 0; i < words; ++i)
            t += join({i ? " " : "", capital(pick(titleWords))});
        return t;
    }

    void album(int music) {
        // The artist folder is named by one or two title words, the album inside it by one to
        // three words and a year in parentheses.
        Open artist(folder(music, title(1 + static_cast<int>(below(2)))));
        Open record(folder(artist.fd, join({title(1 + static_cast<int>(below(3))), " (",
                                            std::to_string(1970 + below(55)), ")"})));
        // One extension per album: mp3 70 %, flac and m4a 15 % each (30 % × 50 %).
        const std::string ext = chance(70) ? ".mp3" : chance(50) ? ".flac" : ".m4a";
        // Tracks 8 to 17, numbered from "01" so they sort in order.
        for (std::uint64_t t = 1, n = 8 + below(10); t <= n; ++t)
            file(record.fd,
                 join({digits(t, 2), " - ", title(1 + static_cast<int>(below(4))), ext}));
        file(record.fd, chance(50) ? "cover.jpg" : "folder.jpg");
    }

    void videoFolder(int videos) {
        const std::string y = year();
        // Half the folders are named by year, half by a two-word title.
        Open at(folder(videos, chance(50) ? y : title(2)));
        for (std::uint64_t i = 0, n = 3 + below(40); i < n; ++i) {
            // Phone recordings 60 % of the time; otherwise a film, with an English subtitle beside
            // it four times in ten.
            if (chance(60)) {
                file(at.fd, join({"VID_", date(y, ""), "_", digits(below(240000), 6), ".mp4"}));
            } else {
                const std::string movie = join({title(2), " (", year(), ")"});
                file(at.fd, movie + ".mkv");
                if (chance(40)) file(at.fd, movie + ".en.srt");
            }
        }
    }

    // Files go straight into Downloads with no subfolder, 5 to 34 per batch, each of the eight
    // kinds equally likely.
    void downloadBatch(int downloads) {
        for (std::uint64_t i = 0, n = 5 + below(30); i < n; ++i) {
            switch (below(8)) {
            case 0:
                file(downloads, documentName(pickSkewed(topics), year()));
                break;
            case 1:
                file(downloads, join({"document (", std::to_string(below(30)), ").pdf"}));
                break;
            case 2:
                file(downloads, join({pick(codeWords), "-", std::to_string(below(5)), ".",
                                      std::to_string(below(20)), "-x86_64.AppImage"}));
                break;
            case 3:
                file(downloads, join({pick(codeWords), "_", std::to_string(below(4)), ".",
                                      std::to_string(below(30)), "_amd64.deb"}));
                break;
            case 4:
                file(downloads, join({"IMG_", digits(below(10000), 4), ".jpg"}));
                break;
            case 5:
                file(downloads, join({pick(codeWords), "-master.zip"}));
                break;
            case 6:
                file(downloads, join({"invoice_", digits(below(100000), 6), ".pdf"}));
                break;
            default:
                file(downloads, join({title(2), ".pdf"}));
                break;
            }
        }
    }

    // MARK: - Source trees

    static constexpr Words<64> codeWords = {
        "parser", "lexer",   "buffer",  "config",    "logger",   "network",  "socket",  "thread",
        "queue",  "cache",   "index",   "matcher",   "reader",   "writer",   "string",  "file",
        "image",  "texture", "shader",  "renderer",  "window",   "input",    "audio",   "mesh",
        "camera", "scene",   "physics", "json",      "http",     "database", "query",   "session",
        "token",  "crypto",  "hash",    "allocator", "vector",   "matrix",   "math",    "timer",
        "event",  "widget",  "layout",  "font",      "color",    "main",     "app",     "utils",
        "common", "types",   "errors",  "options",   "settings", "plugin",   "module",  "loader",
        "stream", "codec",   "archive", "path",      "format",   "debug",    "metrics", "server"};

    // Four equal forms from one or two code words, e.g. "parser", "parser_lexer", "ParserLexer" or
    // "Parser".
    std::string codeName() {
        const std::string a = pick(codeWords);
        switch (below(4)) {
        case 0:
            return a;
        case 1:
            return join({a, "_", pick(codeWords)});
        case 2:
            return capital(a) + capital(pick(codeWords));
        default:
            return capital(a);
        }
    }

    // Each object sits in a fan folder named by two hex characters. A fan folder that already
    // exists is only reopened, so it counts once, and each is closed again after its file.
    void gitObjects(int repo, std::uint64_t objects) {
        Open git(folder(repo, ".git"));
        for (const char* name : {"HEAD", "config", "description", "index", "packed-refs"})
            file(git.fd, name);
        Open store(folder(git.fd, "objects"));
        for (std::uint64_t i = 0; i < objects && created_ < limit_; ++i) {
            Open fan(folder(store.fd, hex(2)));
            file(fan.fd, hex(38));
        }
    }

    // The fixed files and folders are made before `end` is taken, so `size` budgets only the
    // module loop below.
    void cppProject(int at, std::uint64_t size) {
        for (const char* name : {"CMakeLists.txt", "README.md", "LICENSE", ".gitignore",
                                 ".clang-format", "compile_commands.json"})
            file(at, name);
        Open vscode(folder(at, ".vscode"));
        for (const char* name : {"settings.json", "launch.json", "tasks.json"})
            file(vscode.fd, name);
        Open src(folder(at, "src"));
        Open include(folder(at, "include"));
        Open tests(folder(at, "tests"));
        Open build(folder(at, "build"));
        Open objects(folder(build.fd, "CMakeFiles"));
        // `end` is checked once per module, so a project can pass it by as many files as its last
        // module makes.
        const std::uint64_t end = created_ + size;
        while (created_ < end && created_ < limit_) {
            // A module word drawn again reopens the same folder and adds to it.
            Open module(folder(src.fd, pick(codeWords)));
            for (std::uint64_t i = 0, n = 2 + below(12); i < n; ++i) {
                const std::string name = codeName();
                file(module.fd, name + ".cpp");
                file(module.fd, name + ".h");
                if (chance(30)) file(include.fd, name + ".h");
                if (chance(40))
                    file(tests.fd, chance(50) ? join({"test_", name, ".cpp"}) : name + "Tests.cpp");
                if (chance(60)) {
                    file(objects.fd, name + ".cpp.o");
                    file(objects.fd, name + ".cpp.o.d");
                }
            }
        }
    }

    // Nested node_modules appear only while depth is below 3, so packages reach at most four
    // levels.
    void nodePackage(int modules, int depth) {
        // The dash and the second word are drawn apart, each 40 % of the time.
        Open package(folder(modules, join({pick(codeWords), chance(40) ? "-" : "",
                                           chance(40) ? pick(codeWords) : ""})));
        for (const char* name : {"package.json", "README.md", "LICENSE", "index.js"})
            file(package.fd, name);
        if (chance(40)) file(package.fd, "CHANGELOG.md");
        if (chance(30)) file(package.fd, "tsconfig.json");
        Open lib(folder(package.fd, chance(50) ? "lib" : "dist"));
        for (std::uint64_t i = 0, n = 2 + below(15); i < n; ++i) {
            const std::string name = codeName();
            file(lib.fd, name + ".js");
            if (chance(40)) file(lib.fd, name + ".d.ts");
            if (chance(20)) file(lib.fd, name + ".min.js");
            if (chance(15)) file(lib.fd, name + ".js.map");
        }
        // About a quarter of packages carry 1 to 4 dependencies of their own, each a full package
        // made by the same method.
        if (depth < 3 && chance(25)) {
            Open inner(folder(package.fd, "node_modules"));
            for (std::uint64_t i = 0, n = 1 + below(4); i < n; ++i)
                nodePackage(inner.fd, depth + 1);
        }
    }

    // Three draws in four add a whole package to node_modules, so dependencies outweigh the
    // project's own sources.
    void jsProject(int at, std::uint64_t size) {
        for (const char* name : {"package.json", "package-lock.json", "tsconfig.json",
                                 ".eslintrc.json", "README.md", ".gitignore"})
            file(at, name);
        Open src(folder(at, "src"));
        Open assets(folder(at, "public"));
        Open img(folder(assets.fd, "img"));
        for (std::uint64_t i = 0, n = 5 + below(30); i < n; ++i)
            file(img.fd, join({pick(codeWords), chance(50) ? ".png" : ".svg"}));
        Open modules(folder(at, "node_modules"));
        const std::uint64_t end = created_ + size;
        while (created_ < end && created_ < limit_) {
            if (chance(25)) {
                Open part(folder(src.fd, chance(50) ? "components" : pick(codeWords)));
                for (std::uint64_t i = 0, n = 2 + below(10); i < n; ++i) {
                    const std::string name = capital(pick(codeWords));
                    file(part.fd, name + (chance(50) ? ".tsx" : ".ts"));
                    if (chance(30)) file(part.fd, name + ".test.ts");
                    if (chance(20)) file(part.fd, name + ".css");
                }
            } else {
                nodePackage(modules.fd, 0);
            }
        }
    }

    void pythonProject(int at, std::uint64_t size) {
        for (const char* name : {"setup.py", "pyproject.toml", "requirements.txt", "README.md",
                                 "config.yaml", ".gitignore"})
            file(at, name);
        // The package folder takes one code word, and its compiled caches sit in its own
        // __pycache__.
        const std::string pkg = pick(codeWords);
        Open source(folder(at, pkg));
        Open cached(folder(source.fd, "__pycache__"));
        Open tests(folder(at, "tests"));
        Open data(folder(at, "data"));
        file(source.fd, "__init__.py");
        const std::uint64_t end = created_ + size;
        // Each round adds one module, so `end` is passed by at most the few sidecars of the last
        // round.
        while (created_ < end && created_ < limit_) {
            // Four in ten modules get a two-word snake_case name.
            const std::string name = compound(pick(codeWords), "_", 40);
            file(source.fd, name + ".py");
            if (chance(70)) file(cached.fd, name + ".cpython-311.pyc");
            if (chance(30)) file(tests.fd, join({"test_", name, ".py"}));
            if (chance(15)) file(data.fd, join({name, "_", year(), ".csv"}));
            if (chance(5)) file(data.fd, join({name, ".json"}));
        }
    }

    void project(int projects) {
        std::string name = compound(pick(codeWords), "-", 50);
        if (chance(20)) name = capital(name);
        Open at(folder(projects, name));
        // A project whose folder could not be opened makes nothing more.
        if (at.fd < 0) return;
        // Between 100 and 8099, weighted toward small projects by the nested draw.
        const std::uint64_t size = 100 + below(below(8000) + 1);
        // C++ and JavaScript four in ten each, Python two in ten.
        const std::uint64_t kind = below(10);
        if (kind < 4)
            cppProject(at.fd, size);
        else if (kind < 8)
            jsProject(at.fd, size);
        else
            pythonProject(at.fd, size);
        // Object attempts follow the project's budget: size 900 gives 20 + 300 = 320.
        if (chance(70)) gitObjects(at.fd, 20 + size / 3);
        if (chance(40)) {
            Open docs(folder(at.fd, "docs"));
            for (std::uint64_t i = 0, n = 2 + below(12); i < n; ++i)
                file(docs.fd, pick(codeWords) + ".md");
        }
    }

    // MARK: - Hidden folders

    void cacheFolder(int cache) {
        // One of four cache layouts, equally likely.
        switch (below(4)) {
        case 0: {
            Open thumbs(folder(cache, "thumbnails"));
            Open normal(folder(thumbs.fd, chance(70) ? "normal" : "large"));
            for (std::uint64_t i = 0, n = 50 + below(500); i < n; ++i)
                file(normal.fd, hex(32) + ".png");
            break;
        }
        case 1: {
            Open browser(folder(cache, "mozilla"));
            Open entries(folder(browser.fd, "cache2"));
            for (std::uint64_t i = 0, n = 50 + below(800); i < n; ++i) {
                std::string h = hex(40);
                // Subtracting 32 turns a to f into A to F; the digits sort below 'a' and stay as
                // they are.
                for (char& c : h)
                    if (c >= 'a') c = static_cast<char>(c - 32);
                file(entries.fd, h);
            }
            break;
        }
        case 2: {
            Open pip(folder(cache, "pip"));
            Open http(folder(pip.fd, "http"));
            for (std::uint64_t i = 0, n = 20 + below(200); i < n; ++i) {
                // Two one-character fan levels, each reopened when already present.
                Open a(folder(http.fd, hex(1)));
                Open b(folder(a.fd, hex(1)));
                file(b.fd, hex(56));
            }
            break;
        }
        default: {
            Open app(folder(cache, pick(codeWords)));
            for (std::uint64_t i = 0, n = 10 + below(200); i < n; ++i)
                file(app.fd, join({hex(16), chance(50) ? ".cache" : ".tmp"}));
            break;
        }
        }
    }

    void configFolder(int config) {
        // Three in ten config folders get a two-word dashed name.
        Open app(folder(config, compound(pick(codeWords), "-", 30)));
        for (const char* name : {"settings.json", "config", "preferences.ini"})
            if (chance(50)) file(app.fd, name);
        for (std::uint64_t i = 0, n = 2 + below(15); i < n; ++i) {
            // ".json" appears twice, and "rc" has no dot, so it joins its word directly, e.g.
            // "parserrc".
            static const Words<8> ext = {".json", ".conf", ".ini",  ".yaml",
                                         ".xml",  ".toml", ".json", "rc"};
            file(app.fd, pick(codeWords) + pick(ext));
        }
    }

    void localShare(int share) {
        // Desktop entries, a trash, or an app's data files, equally likely.
        switch (below(3)) {
        case 0: {
            Open apps(folder(share, "applications"));
            for (std::uint64_t i = 0, n = 3 + below(20); i < n; ++i)
                file(apps.fd,
                     join({"org.", pick(codeWords), ".", capital(pick(codeWords)), ".desktop"}));
            break;
        }
        case 1: {
            Open trash(folder(share, "Trash"));
            Open files(folder(trash.fd, "files"));
            Open info(folder(trash.fd, "info"));
            for (std::uint64_t i = 0, n = 3 + below(30); i < n; ++i) {
                const std::string name = chance(50)
                                             ? documentName(pickSkewed(topics), year())
                                             : join({"IMG_", digits(below(10000), 4), ".JPG"});
                // An info file is made only beside a file that was made, so every ".trashinfo" has
                // its file.
                if (file(files.fd, name)) file(info.fd, name + ".trashinfo");
            }
            break;
        }
        default: {
            Open app(folder(share, pick(codeWords)));
            for (std::uint64_t i = 0, n = 5 + below(100); i < n; ++i)
                file(app.fd, join({pick(codeWords), "-", hex(8), ".db"}));
            break;
        }
        }
    }

    // MARK: - The system's part

    static constexpr Words<24> packages = {
        "libssl", "libpng",     "libjpeg", "zlib",    "python3", "gtk",    "glib",    "openssl",
        "curl",   "git",        "vim",     "gcc",     "perl",    "dbus",   "systemd", "xorg",
        "mesa",   "pulseaudio", "cups",    "sqlite3", "libxml2", "ffmpeg", "qt6",     "boost"};

    void systemPiece(int usr) {
        // Drawn for every piece but used only by the include, doc and locale cases.
        const std::string pkg = compound(pick(packages), "-", 50);
        switch (below(6)) {
        case 0: {
            Open include(folder(usr, "include"));
            // Headers of one package in a folder of its own under include, eight in ten ".h".
            Open lib(folder(include.fd, pkg));
            for (std::uint64_t i = 0, n = 5 + below(150); i < n; ++i)
                file(lib.fd, codeName() + (chance(80) ? ".h" : ".hpp"));
            break;
        }
        case 1: {
            Open lib(folder(usr, "lib"));
            Open python(folder(lib.fd, "python3"));
            Open dist(folder(python.fd, "dist-packages"));
            Open module(folder(dist.fd, pick(codeWords)));
            Open cached(folder(module.fd, "__pycache__"));
            for (std::uint64_t i = 0, n = 3 + below(60); i < n; ++i) {
                const std::string name = compound(pick(codeWords), "_", 30);
                file(module.fd, name + ".py");
                file(cached.fd, name + ".cpython-311.pyc");
            }
            break;
        }
        case 2: {
            Open lib(folder(usr, "lib"));
            Open arch(folder(lib.fd, "x86_64-linux-gnu"));
            for (std::uint64_t i = 0, n = 2 + below(10); i < n; ++i) {
                // Each library appears as an unversioned ".so" and a numbered one beside it.
                const std::string so = join({"lib", pick(codeWords), ".so"});
                file(arch.fd, so);
                file(arch.fd, join({so, ".", std::to_string(below(12))}));
            }
            break;
        }
        case 3: {
            Open share(folder(usr, "share"));
            Open doc(folder(share.fd, "doc"));
            Open at(folder(doc.fd, pkg));
            for (const char* name :
                 {"copyright", "changelog.Debian.gz", "changelog.gz", "NEWS.gz", "README.md.gz"})
                if (chance(70)) file(at.fd, name);
            if (chance(30)) {
                Open examples(folder(at.fd, "examples"));
                for (std::uint64_t i = 0, n = 2 + below(20); i < n; ++i)
                    file(examples.fd, pick(codeWords) + (chance(50) ? ".c" : ".conf"));
            }
            break;
        }
        case 4: {
            static const Words<4> themes = {"hicolor", "Adwaita", "breeze", "Papirus"};
            static const Words<6> sizes = {"16x16", "24x24",   "32x32",
                                           "48x48", "256x256", "scalable"};
            static const Words<5> kinds = {"apps", "actions", "mimetypes", "places", "status"};
            Open share(folder(usr, "share"));
            Open icons(folder(share.fd, "icons"));
            Open theme(folder(icons.fd, pick(themes)));
            Open size(folder(theme.fd, pick(sizes)));
            Open kind(folder(size.fd, pick(kinds)));
            for (std::uint64_t i = 0, n = 10 + below(120); i < n; ++i)
                file(kind.fd,
                     join({pick(codeWords), "-", pick(codeWords), chance(60) ? ".png" : ".svg"}));
            break;
        }
        default: {
            static const Words<12> languages = {"de", "fr", "es",    "it", "nl", "pt_BR",
                                                "ru", "ja", "zh_CN", "pl", "sv", "cs"};
            Open share(folder(usr, "share"));
            Open locale(folder(share.fd, "locale"));
            // One catalogue per language for the package; a language folder made by an earlier
            // piece is reopened, not counted again.
            for (const char* language : languages) {
                Open lang(folder(locale.fd, language));
                Open messages(folder(lang.fd, "LC_MESSAGES"));
                file(messages.fd, pkg + ".mo");
            }
            break;
        }
        }
    }

    // The only source of choices; make() and every piece method draw from it.
    TreeRandom random_;
    // Entries made by the current make(); only file() and folder() raise it.
    std::uint64_t created_ = 0;
    // The entry count make() was asked for; file() and folder() make nothing once created_ reaches
    // it.
    std::uint64_t limit_ = 0;
};

} // namespace ulmaro::bench
