/*
 * These tests pin down CatalogCoordinator's static rules: which watcher signals matter given the
 * catalogs root, when two CatalogInfo records describe the same catalog, how each known error is
 * worded, how the coordinator's result variants compare for equality, and how a CancelFlag is
 * cancelled from another thread. Each test builds its own values and calls the rule directly, with
 * no coordinator instance. Only the linked-folder test touches the file system, through a
 * temporary directory.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinator.h"
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Catalogs/CatalogError.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using Coordinator = CatalogCoordinator;
using Signal = FileSystemWatcherSignal;

// Table-driven check of isRelevant. History-done signals never count, and a forced full rescan
// always does. A path list counts only if some path falls outside the root and is not high-churn
// noise. The root itself counts as inside. The "Old" sibling shows that containment is judged by
// path component, not by string prefix.
TEST(CatalogCoordinatorRules, ChangeFilter) {
    const std::string root = "/home/ann/.local/share/Ulmaro/Catalogs";
    struct Case {
        const char* what;
        Signal signal;
        std::string root;
        bool relevant;
    };
    // The /private cases show a leading "/private" is ignored on either side, but a "private"
    // segment deeper in the path is kept.
    const Case cases[] = {
        {"history done", Signal::historyDone(), root, false},
        {"full rescan", Signal::mustFullRescan(), root, true},
        {"empty list", Signal::changedPaths({}), root, false},
        {"only the catalogs folder",
         Signal::changedPaths({root, root + "/ABC/index.bin", root + "/ABC/info.json"}), root,
         false},
        {"a sibling sharing the prefix", Signal::changedPaths({root + "Old/x"}), root, true},
        {"one path elsewhere",
         Signal::changedPaths({root + "/ABC/index.bin", "/home/ann/Documents/a.txt"}), root, true},
        {"/private folded from the path", Signal::changedPaths({"/private/tmp/c/x"}), "/tmp/c",
         false},
        {"/private folded from the root", Signal::changedPaths({"/tmp/c/x", "/tmp/c"}),
         "/private/tmp/c", false},
        {"/private both", Signal::changedPaths({"/private/tmp/c/x"}), "/private/tmp/c", false},
        {"/private only at the start", Signal::changedPaths({"/tmp/private/tmp/c/x"}), "/tmp/c",
         true},
        {"high churn only",
         Signal::changedPaths({"/home/ann/src/node_modules/x/y.js", "/home/ann/.cache/z"}), root,
         false},
        {"high churn and one real change",
         Signal::changedPaths({"/home/ann/.git/index", "/home/ann/notes.txt"}), root, true},
    };
    // Streaming the case's label makes a failing row name itself in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(Coordinator::isRelevant(c.signal, c.root), c.relevant) << c.what;
}

// The root is passed through a symlink while the changes arrive under the resolved path. The
// filter must resolve the root before comparing, or every change inside it would look foreign.
TEST(CatalogCoordinatorRules, ChangeFilterKnowsALinkedCatalogsFolderByItsRealPath) {
    test::TempDir dir;
    fs::create_directories(dir / "real/Catalogs/ABC");
    fs::create_symlink(dir / "real", dir / "data");
    const std::string linked = (dir / "data/Catalogs").string();
    // canonical follows the "data" link, so this is the spelling a watcher reports.
    const std::string real = fs::canonical(dir / "real/Catalogs").string();

    EXPECT_FALSE(Coordinator::isRelevant(Signal::changedPaths({real + "/ABC/index.bin"}), linked));
    EXPECT_FALSE(Coordinator::isRelevant(Signal::changedPaths({linked + "/ABC"}), linked));
    // One path outside the real folder is enough to make the whole signal relevant.
    EXPECT_TRUE(Coordinator::isRelevant(
        Signal::changedPaths({real + "/ABC/index.bin", (dir / "real/other").string()}), linked));
    // A root that does not resolve is compared as written.
    EXPECT_FALSE(Coordinator::isRelevant(Signal::changedPaths({"/nowhere/c/x"}), "/nowhere/c"));
}

// Identity rests on kind, volumeUUID and relativeRoot. Here b differs only in id, name and
// fileCount, and still matches.
TEST(CatalogCoordinatorRules, SameIdentityIsKindVolumeAndRelativeRoot) {
    CatalogInfo a;
    a.id = "A";
    a.name = "Backup";
    a.kind = CatalogInfo::Kind::drive;
    a.volumeUUID = "V1";
    CatalogInfo b = a;
    b.id = "B";
    b.name = "Other name";
    b.fileCount = 12;
    EXPECT_TRUE(Coordinator::sameIdentity(a, b));

    CatalogInfo folder = a;
    folder.kind = CatalogInfo::Kind::folder;
    CatalogInfo below = a;
    below.relativeRoot = "Photos";
    CatalogInfo otherDrive = a;
    otherDrive.volumeUUID = "V2";
    // The volume UUID is compared case-sensitively: "v1" is another drive.
    CatalogInfo caseOnly = a;
    caseOnly.volumeUUID = "v1";
    for (const auto& other : {folder, below, otherDrive, caseOnly})
        EXPECT_FALSE(Coordinator::sameIdentity(a, other));
}

// Each error type gets its own wording. For system and filesystem errors only the library's
// message survives, without the operation name given to the constructor.
TEST(CatalogCoordinatorRules, DescribeWordsEachKnownError) {
    using AE = CatalogArchive::ArchiveError;
    using EE = EFUImporter::EFUError;
    EXPECT_EQ(Coordinator::describe(AE::unsupportedFormat(7)),
              "it was made by a newer version of Ulmaro.");
    // An empty tool message falls back to a generic sentence, while a non-empty one is passed
    // through as is.
    EXPECT_EQ(Coordinator::describe(AE::toolFailed("")), "it couldn\u2019t be unzipped.");
    EXPECT_EQ(Coordinator::describe(AE::toolFailed("Zip archive inconsistent")),
              "Zip archive inconsistent");
    EXPECT_EQ(Coordinator::describe(AE::notACatalog()), "it isn\u2019t an Ulmaro catalog.");
    EXPECT_EQ(Coordinator::describe(AE::damagedIndex()), "its index failed its checksum.");
    EXPECT_EQ(Coordinator::describe(EE::missingFilenameColumn()), "it has no Filename column.");
    EXPECT_EQ(Coordinator::describe(EE::malformedRow(12)), "line 12 can\u2019t be read.");
    EXPECT_EQ(Coordinator::describe(AE::overInflated()),
              "it would unpack to far more than a catalog holds.");
    // 16384 bytes is reported as 16 KB.
    EXPECT_EQ(Coordinator::describe(EE::headerTooLong(16384)),
              "its first line is longer than 16 KB, so it isn\u2019t a file list.");
    EXPECT_EQ(Coordinator::describe(EE::changedWhileRead()),
              "it changed while it was being read. Try again once it has stopped changing.");
    EXPECT_EQ(Coordinator::describe(std::system_error(ENOSPC, std::generic_category(), "write")),
              "No space left on device");
    // A catalog of 206 KB on a disk with 250 MB free: the reserve is what does not fit.
    EXPECT_EQ(Coordinator::describe(CatalogArchive::NotEnoughSpace(
                  206000 + CatalogArchive::freeSpaceReserve, 250000000, "/tmp")),
              "there\u2019s only 250 MB of free space, and unpacking it needs 268.6 MB (Ulmaro "
              "always leaves 268.4 MB free).");
    EXPECT_EQ(Coordinator::describe(fs::filesystem_error(
                  "rename", std::make_error_code(std::errc::permission_denied))),
              "Permission denied");
    EXPECT_EQ(Coordinator::describe(std::runtime_error("odd failure")), "odd failure");

    // The exception_ptr overload gives the same text as the typed error it holds. A thrown
    // non-exception, such as an int, gets the fallback sentence.
    EXPECT_EQ(Coordinator::describe(std::make_exception_ptr(EE::malformedRow(3))),
              "line 3 can\u2019t be read.");
    EXPECT_EQ(Coordinator::describe(std::make_exception_ptr(42)), "An unknown error occurred.");
}

// Equality of the result variants holds only when the alternative and every one of its fields
// agree.
TEST(CatalogCoordinatorRules, ValuesAreEqualCaseByCase) {
    using C = Coordinator;
    EXPECT_EQ(C::Activity(C::Idle{}), C::Activity(C::Idle{}));
    EXPECT_EQ(C::Activity(C::Scanning{"A", "Backup", 3}),
              C::Activity(C::Scanning{"A", "Backup", 3}));
    for (const auto& other :
         {C::Activity(C::Idle{}), C::Activity(C::Scanning{"B", "Backup", 3}),
          C::Activity(C::Scanning{"A", "Photos", 3}), C::Activity(C::Scanning{"A", "Backup", 4})})
        EXPECT_NE(C::Activity(C::Scanning{"A", "Backup", 3}), other);

    EXPECT_EQ(C::AddResult(C::Started{"A"}), C::AddResult(C::Started{"A"}));
    EXPECT_EQ(C::AddResult(C::NotOnAVolume{}), C::AddResult(C::NotOnAVolume{}));
    EXPECT_NE(C::AddResult(C::Started{"A"}), C::AddResult(C::Started{"B"}));
    EXPECT_NE(C::AddResult(C::Started{"A"}), C::AddResult(C::AlreadyCovered{"A"}));
    EXPECT_NE(C::AddResult(C::AlreadyCovered{"A"}), C::AddResult(C::AlreadyCovered{"B"}));

    CatalogInfo info;
    info.id = "N";
    info.volumeUUID = "V";
    // A PendingImport carries the info, the unpacked directory and the id it would replace. Each
    // of these is changed below to show that it takes part in the comparison.
    const C::PendingImport pending{info, "/tmp/x", "OLD"};
    EXPECT_EQ(C::ImportOutcome(C::Conflict{"Backup", pending}),
              C::ImportOutcome(C::Conflict{"Backup", pending}));
    auto changedInfo = pending;
    // Resetting a single date inside info is enough to make two pending imports differ.
    changedInfo.info.lastConnected = CatalogInfo::Date{};
    auto changedFolder = pending;
    changedFolder.directory = "/tmp/y";
    auto changedReplacing = pending;
    changedReplacing.replacing = "OTHER";
    for (const auto& other : {changedInfo, changedFolder, changedReplacing})
        EXPECT_NE(C::ImportOutcome(C::Conflict{"Backup", pending}),
                  C::ImportOutcome(C::Conflict{"Backup", other}));
    EXPECT_NE(C::ImportOutcome(C::Conflict{"Backup", pending}),
              C::ImportOutcome(C::Conflict{"Photos", pending}));
    EXPECT_EQ(C::ImportOutcome(C::Imported{"A"}), C::ImportOutcome(C::Imported{"A"}));
    EXPECT_NE(C::ImportOutcome(C::Imported{"A"}), C::ImportOutcome(C::Failed{"A"}));
    // Two failures with empty messages are equal. This is the value a declined conflict resolves
    // to.
    EXPECT_EQ(C::ImportOutcome(C::Failed{""}), C::ImportOutcome(C::Failed{""}));
    EXPECT_NE(C::ImportOutcome(C::Failed{"x"}), C::ImportOutcome(C::Failed{"y"}));

    EXPECT_EQ((C::Job{info, {"A", "B"}}), (C::Job{info, {"A", "B"}}));
    // The order of a job's ids matters.
    EXPECT_NE((C::Job{info, {"A", "B"}}), (C::Job{info, {"B", "A"}}));
}

// join orders the other thread's cancel before the checks below. shouldContinue and isCancelled
// must then give opposite answers.
TEST(CatalogCoordinatorRules, KeepGoingUntilTheFlagIsSetFromAnotherThread) {
    CancelFlag flag;
    EXPECT_TRUE(flag.shouldContinue());
    std::thread setter([&] { flag.cancel(); });
    setter.join();
    EXPECT_FALSE(flag.shouldContinue());
    EXPECT_TRUE(flag.isCancelled());
}

} // namespace
} // namespace ulmaro
