#include "UlmaroApp/InstanceGate.h"

#include "UlmaroAppKit/Shell/SingleInstance.h"
#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace ulmaro {

namespace {

/// The first copy writes its socket's path moments after taking the lock and binds the
/// socket moments later; the path is read again on each try, since a copy that crashed may
/// have left another there.
bool summonTheFirstCopy(const std::filesystem::path& lockFile, std::filesystem::path* triedSocket) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        if (const auto socket = SingleInstance::announcedSocket(lockFile)) {
            *triedSocket = *socket;
            if (UnixSocketSummonChannel::send(*socket)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

InstanceGate InstanceGate::pass(MainQueue& mainQueue) {
    const auto lockFile = SingleInstance::lockFile();
    const auto role = SingleInstance::claim(lockFile, SingleInstance::socketFolders());
    switch (role.outcome) {
    case SingleInstance::Outcome::failed:
        std::cerr << "Ulmaro: " << role.problem
                  << "; not starting, since a running copy could not be told apart. Remove "
                     "what stands there and start again.\n";
        return {1, nullptr};
    case SingleInstance::Outcome::secondary: {
        std::filesystem::path socket;
        if (summonTheFirstCopy(lockFile, &socket)) return {0, nullptr};
        std::cerr << "Ulmaro: another copy is running but does not answer"
                  << (socket.empty() ? " (it names no summon socket in " + lockFile.string() + ")"
                                     : " at " + socket.string())
                  << ".\n";
        return {1, nullptr};
    }
    case SingleInstance::Outcome::primary:
        break;
    }
    auto channel = std::make_shared<UnixSocketSummonChannel>(role.socket, mainQueue);
    channel->listen();
    return {std::nullopt, std::move(channel)};
}

} // namespace ulmaro
