/*
 * Decides this launch's role from the per-user lock. A failed claim ends the launch with status 1.
 * A later copy summons the running one, retrying for up to three seconds, and ends with 0 on
 * success or 1 with a message. The first copy gets a listening summon channel and no exit status.
 */
#include "UlmaroApp/InstanceGate.h"

#include "UlmaroAppKit/Shell/SingleInstance.h"
#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

namespace ulmaro {

namespace {

/// The first copy writes its socket's path moments after taking the lock and binds the
/// socket moments later; the places are read again on each try, since a copy that crashed
/// may have left another path there.
bool summonTheFirstCopy(const std::filesystem::path& lockFile,
                        const std::vector<std::filesystem::path>& socketFolders) {
    // The loop polls every 10 ms until this deadline, which allows about 300 tries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The do-while makes at least one try even if the deadline has already passed.
    do {
        // The socket places are read afresh on each try.
        for (const auto& socket : SingleInstance::socketsToSummon(lockFile, socketFolders))
            if (UnixSocketSummonChannel::send(socket)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

InstanceGate InstanceGate::pass(MainQueue& mainQueue) {
    const auto lockFile = SingleInstance::lockFile();
    const auto socketFolders = SingleInstance::socketFolders();
    const auto role = SingleInstance::claim(lockFile, socketFolders);
    switch (role.outcome) {
    case SingleInstance::Outcome::failed:
        std::cerr << "Ulmaro: " << role.problem
                  << "; not starting, since a running copy could not be told apart. Remove "
                     "what stands there and start again.\n";
        return {1, nullptr};
    case SingleInstance::Outcome::secondary: {
        // Tries the socket given by the claim first, when it names one, before the retry loop.
        if (!role.socket.empty() && UnixSocketSummonChannel::send(role.socket)) return {0, nullptr};
        if (summonTheFirstCopy(lockFile, socketFolders)) return {0, nullptr};
        // The message names the announced socket, or says the lock file names none.
        const auto announced = SingleInstance::announcedSocket(lockFile);
        std::cerr << "Ulmaro: another copy is running but does not answer"
                  << (announced ? " at " + announced->string()
                                : " (it names no summon socket in " + lockFile.string() + ")")
                  << ".\n";
        return {1, nullptr};
    }
    case SingleInstance::Outcome::primary:
        break;
    }
    auto channel = std::make_shared<UnixSocketSummonChannel>(role.socket, mainQueue);
    // A failed listen is only reported; the launch still goes on as the first copy.
    if (!channel->listen())
        std::cerr << "Ulmaro: cannot listen for summons at " << role.socket.string()
                  << "; running ulmaro again will not reach this copy.\n";
    return {std::nullopt, std::move(channel)};
}

} // namespace ulmaro
