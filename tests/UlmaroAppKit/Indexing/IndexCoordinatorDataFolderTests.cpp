// The data folder as machines have it: full, read-only, holding a damaged index or what a
// crashed writer left. The coordinator keeps search right and says what it met.
#include "CoordinatorHarness.h"
#include "SearchingShell.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "support/SmallTmpfs.h"
#include "support/WaitFor.h"

#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ulmaro {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::size_t dataFolderBytes = 1 << 20;

std::vector<std::string> writerSiblings(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (isWriterSibling(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// A file made while the data folder cannot take "delta.bin" is still found, from a delta
// held in memory; the user is told once, on the log and in the health lines.
TEST(IndexCoordinatorDataFolder, ChangesMadeWhileItCannotBeWrittenAreFound) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        SmallTmpfs data(dataFolderBytes);
        if (!data.mounted())
            GTEST_SKIP() << "no small file system can be mounted here: "
                         << std::strerror(data.error());
        Harness h;
        h.realWatchers = true;
        h.indexPath = data / "Ulmaro" / "index.bin";
        h.make();
        Shell shell(h);
        h.coordinator->start();
        h.settle();
        ASSERT_TRUE(std::holds_alternative<Ready>(h.coordinator->state()));
        // The watches go on in the background after the first build; a change seen shows
        // they are in place.
        const auto probe = h.root / "docs" / "probe.txt";
        ASSERT_TRUE(waitFor([&] {
            touch(probe);
            h.main.drain();
            return h.coordinator->liveDelta().changed().contains(probe.string());
        })) << "no watch was placed";
        if (readOnly)
            ASSERT_TRUE(data.remountReadOnly());
        else
            data.fill();

        const std::string state = readOnly ? "read-only" : "full";
        const auto make = [&](const char* name) {
            const auto made = h.root / "docs" / name;
            touch(made);
            EXPECT_TRUE(waitFor([&] {
                h.main.drain();
                return h.coordinator->liveDelta().changed().contains(made.string());
            })) << "the change never reached the delta";
            h.clock.advance(Seconds(IndexCoordinator::deltaRebuildDelay));
            h.settle();
            EXPECT_TRUE(contains(shell.find(made.stem().string()), made)) << name;
            // Each change alone: its build tries the file.
            h.clock.advance(Seconds(IndexCoordinator::deltaStoreQuiet));
            h.settle();
        };
        make("made-while-stuck.txt");
        make("and-another.txt");
        EXPECT_FALSE(std::filesystem::exists(data / "Ulmaro" / "delta.bin"));
        ASSERT_EQ(h.errors.size(), 1u) << ::testing::PrintToString(h.errors);
        EXPECT_THAT(h.errors[0], HasSubstr("data folder " + h.indexPath.parent_path().string() +
                                           " is " + state));
        EXPECT_THAT(h.coordinator->health().notices,
                    ElementsAre("Data folder " + state + " — live changes kept in memory"));

        // Room again: the delta goes back to its file and the notice goes.
        if (readOnly)
            ASSERT_TRUE(data.remountWritable());
        else
            data.empty();
        make("after-room-was-made.txt");
        EXPECT_TRUE(std::filesystem::exists(data / "Ulmaro" / "delta.bin"));
        EXPECT_THAT(h.coordinator->health().notices, IsEmpty());
        EXPECT_EQ(h.errors.size(), 1u);
    }
}

// The checkpoint saved at quit tells the next start where to catch up from: losing it
// silently would leave the user guessing why changes are found late.
TEST(IndexCoordinatorDataFolder, AQuitSaveThatFailsSaysSo) {
    SmallTmpfs data(dataFolderBytes);
    if (!data.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(data.error());
    Harness h;
    h.indexPath = data / "Ulmaro" / "index.bin";
    h.make();
    h.buildIndex();
    ASSERT_TRUE(h.coordinator->isWatching());
    ASSERT_TRUE(data.remountReadOnly());
    h.coordinator->checkpointWatchState();
    ASSERT_EQ(h.errors.size(), 1u) << ::testing::PrintToString(h.errors);
    EXPECT_THAT(h.errors[0], HasSubstr("watch-checkpoint.json"));
    EXPECT_THAT(h.errors[0], HasSubstr(std::strerror(EROFS)));
}

// An index file that cannot be served is rebuilt; the user learns why the first search
// after the start found nothing, until the build is done.
TEST(IndexCoordinatorDataFolder, ADamagedIndexIsSaidToBeRebuilt) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases{
        {"cut short",
         [](const std::filesystem::path& index) {
             std::filesystem::resize_file(index, std::filesystem::file_size(index) / 2);
         },
         {"Index file is incomplete; rebuilding."}},
        {"a byte changed",
         [](const std::filesystem::path& index) {
             std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(-2, std::ios::end);
             file.put('#');
         },
         {"Index file is corrupt; rebuilding."}},
        {"no file (a first start)",
         [](const std::filesystem::path& index) { std::filesystem::remove(index); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.buildIndex();
        c.damage(h.indexPath);
        h.make();
        h.coordinator->start();
        ASSERT_TRUE(std::holds_alternative<Indexing>(h.coordinator->state()));
        std::vector<std::string> logged;
        for (const std::string& line : c.said)
            logged.push_back("Ulmaro: " + line);
        EXPECT_EQ(h.errors, logged);
        EXPECT_EQ(h.coordinator->health().notices, c.said);
        h.settle();
        ASSERT_TRUE(std::holds_alternative<Ready>(h.coordinator->state()));
        EXPECT_THAT(h.coordinator->health().notices, IsEmpty());
        EXPECT_EQ(h.errors, logged);
    }
}

// A writer killed mid-write leaves its sibling ("index.bin.tmp.…"), as large as the index.
// The next start removes it however recent it is: no live writer holds it.
TEST(IndexCoordinatorDataFolder, WhatACrashedWriterLeftGoesAtStart) {
    Harness h;
    h.buildIndex();
    const auto folder = h.indexPath.parent_path();
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        AtomicFileWriter file(h.indexPath);
        file.write(std::string_view("half an index"));
        ::_exit(0); // no destructor runs, as in a crash
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(writerSiblings(folder).size(), 1u);

    h.coordinator.reset();
    h.make();
    h.coordinator->start();
    EXPECT_THAT(writerSiblings(folder), IsEmpty());
    EXPECT_TRUE(std::holds_alternative<Ready>(h.coordinator->state()));
}

} // namespace
} // namespace ulmaro
