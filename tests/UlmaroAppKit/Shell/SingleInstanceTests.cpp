#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Shell/SingleInstance.h"
#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ulmaro {
namespace {

using test::TempDir;

TEST(SingleInstance, SecondLockInTheSameProcessIsRefusedUntilTheFirstIsClosed) {
    TempDir dir;
    auto lockPath = dir / "fresh" / "Ulmaro" / "instance.lock";
    auto first = SingleInstance::tryLock(lockPath);
    EXPECT_TRUE(first.isPrimary());
    EXPECT_TRUE(std::filesystem::is_regular_file(lockPath));
    EXPECT_EQ(std::filesystem::file_size(lockPath), 0u);
    EXPECT_EQ(SingleInstance::tryLock(lockPath).outcome, SingleInstance::Outcome::secondary);
    first.descriptor.reset();
    EXPECT_TRUE(std::filesystem::exists(lockPath));
    EXPECT_TRUE(SingleInstance::tryLock(lockPath).isPrimary());
}

TEST(SingleInstance, ALockThatCannotBeOpenedIsAFailureNeverASecondPrimary) {
    TempDir dir;
    const auto folder = dir / "Ulmaro";
    ASSERT_TRUE(SingleInstance::prepareRuntimeFolder(folder));
    std::filesystem::create_directories(SingleInstance::lockPath(folder));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto role = SingleInstance::claim(SingleInstance::lockPath(folder), {dir / "run"});
        EXPECT_EQ(role.outcome, SingleInstance::Outcome::failed);
        EXPECT_FALSE(role.isPrimary());
        EXPECT_NE(role.problem.find("instance.lock"), std::string::npos) << role.problem;
        EXPECT_NE(role.problem.find("Is a directory"), std::string::npos) << role.problem;
    }
    // Through a link it is not opened either.
    std::filesystem::remove(SingleInstance::lockPath(folder));
    std::filesystem::create_symlink(dir / "elsewhere", SingleInstance::lockPath(folder));
    EXPECT_EQ(SingleInstance::tryLock(SingleInstance::lockPath(folder)).outcome,
              SingleInstance::Outcome::failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST(SingleInstance, AChildOfTheHolderDoesNotKeepTheLock) {
    TempDir dir;
    auto lockPath = dir / "instance.lock";
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (!SingleInstance::acquire(lockPath).isPrimary()) ::_exit(2);
        pid_t child = 0;
        char sleepName[] = "sleep";
        char seconds[] = "3";
        char* argv[] = {sleepName, seconds, nullptr};
        ::_exit(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The holder is gone; its `sleep` lives on but must not hold the lock.
    EXPECT_TRUE(SingleInstance::tryLock(lockPath).isPrimary());
}

TEST(SingleInstance, RuntimeFolderIsMadePrivateAndPlantedOnesAreRefused) {
    TempDir dir;
    auto fresh = dir / "run" / "Ulmaro";
    EXPECT_TRUE(SingleInstance::prepareRuntimeFolder(fresh));
    struct stat st {};
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    auto open = dir / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    std::string why;
    EXPECT_FALSE(SingleInstance::prepareRuntimeFolder(open, &why));
    EXPECT_NE(why.find("0700"), std::string::npos);

    auto link = dir / "link";
    std::filesystem::create_directory_symlink(fresh, link);
    EXPECT_FALSE(SingleInstance::prepareRuntimeFolder(link, &why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos);
}

// Three launches of one user whose runtime folders differ (a file where the folder should
// be, a normal one, none private): the lock in the data folder lets one copy through, and
// the others find its socket, wherever it went, in the lock file.
TEST(SingleInstance, EveryEnvironmentMeetsTheOneLockAndFindsItsSocket) {
    TempDir dir;
    const auto lockFile = dir / "data" / "Ulmaro" / "instance.lock";
    const auto file = dir / "runtime-file";
    std::ofstream(file) << "";
    const auto planted = dir / "planted";
    std::filesystem::create_directory(planted);
    ::chmod(planted.c_str(), 0755);
    const auto fallback = dir / "cache" / "instance";

    EXPECT_FALSE(SingleInstance::announcedSocket(lockFile)) << "nothing written yet";
    const auto first = SingleInstance::claim(lockFile, {file, planted, fallback});
    ASSERT_TRUE(first.isPrimary()) << first.problem;
    EXPECT_EQ(first.socket, SingleInstance::summonSocketPath(fallback, lockFile));
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const auto runtime = dir / "runtime" / "Ulmaro";
    for (const auto& folders : std::vector<std::vector<std::filesystem::path>>{
             {runtime}, {planted}, {file, dir / std::string(120, 'd')}}) {
        const auto later = SingleInstance::claim(lockFile, folders);
        EXPECT_EQ(later.outcome, SingleInstance::Outcome::secondary) << folders.front();
        EXPECT_EQ(SingleInstance::announcedSocket(lockFile), first.socket);
    }
    EXPECT_FALSE(std::filesystem::exists(runtime)) << "a later copy makes no folder";
}

// Copies of two data folders in one runtime folder: each has a socket of its own name. A
// launch whose lock is free while a copy of its data folder answers at that name (the running
// copy's lock file was replaced) summons that copy rather than bind over it, and later
// launches find it there although the new lock file announces nothing.
TEST(SingleInstance, EachDataFolderHasItsOwnSocketAndOneThatAnswersIsKept) {
    TempDir dir;
    const auto runtime = dir / "runtime" / "Ulmaro";
    const auto lockA = dir / "a" / "Ulmaro" / "instance.lock";
    const auto lockB = dir / "b" / "Ulmaro" / "instance.lock";
    const auto a = SingleInstance::claim(lockA, {runtime});
    const auto b = SingleInstance::claim(lockB, {runtime});
    ASSERT_TRUE(a.isPrimary() && b.isPrimary()) << a.problem << b.problem;
    EXPECT_NE(a.socket, b.socket);
    EXPECT_EQ(a.socket.parent_path(), runtime);
    EXPECT_EQ(SingleInstance::summonSocketName(lockA),
              SingleInstance::summonSocketName(dir / "a" / "." / "Ulmaro" / "instance.lock"));

    ManualMainQueue mainQueue;
    UnixSocketSummonChannel running(a.socket, mainQueue);
    ASSERT_TRUE(running.listen());
    std::filesystem::remove(lockA);
    const auto relaunch = SingleInstance::claim(lockA, {runtime});
    EXPECT_EQ(relaunch.outcome, SingleInstance::Outcome::secondary);
    EXPECT_EQ(relaunch.socket, a.socket);
    EXPECT_FALSE(SingleInstance::announcedSocket(lockA));
    EXPECT_EQ(SingleInstance::socketsToSummon(lockA, {dir / "elsewhere", runtime}),
              std::vector<std::filesystem::path>{a.socket});
}

// The lock file's text is followed only to a socket in a private folder.
TEST(SingleInstance, AnAnnouncedSocketOutsideAPrivateFolderIsNotFollowed) {
    TempDir dir;
    const auto lockFile = dir / "instance.lock";
    const auto open = dir / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const auto shut = dir / "shut";
    ASSERT_TRUE(SingleInstance::prepareRuntimeFolder(shut));
    const std::vector<std::pair<std::string, bool>> cases{
        {(shut / "summon").string() + "\n", true},
        {(shut / "summon").string(), false}, // not yet whole
        {(open / "summon").string() + "\n", false},
        {"summon\n", false},
        {"/" + std::string(200, 'x') + "\n", false},
        {"", false},
    };
    for (const auto& [text, followed] : cases) {
        std::ofstream(lockFile, std::ios::trunc) << text;
        EXPECT_EQ(SingleInstance::announcedSocket(lockFile).has_value(), followed) << text;
    }
}

// With no private folder for the socket the first copy does not start: no summon could
// reach it.
TEST(SingleInstance, NoPrivateFolderForTheSocketIsAFailure) {
    TempDir dir;
    const auto file = dir / "runtime-file";
    std::ofstream(file) << "";
    const auto role =
        SingleInstance::claim(dir / "instance.lock", {file, dir / std::string(120, 'd')});
    EXPECT_EQ(role.outcome, SingleInstance::Outcome::failed);
    EXPECT_FALSE(role.problem.empty());
}

} // namespace
} // namespace ulmaro
