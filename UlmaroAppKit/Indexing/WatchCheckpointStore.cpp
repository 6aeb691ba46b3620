/*
 * Reads and writes the watch checkpoint as a small JSON file beside the index. load maps the file
 * under a size cap and accepts it only with both members well typed. save checks load first, then
 * serialises and replaces the file atomically, returning a message instead of throwing.
 * resumeEventID gives the event ID only for a matching device.
 */
#include "UlmaroAppKit/Indexing/WatchCheckpointStore.h"

#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/MappedFile.h"

#include <nlohmann/json.hpp>
#include <system_error>

namespace ulmaro::WatchCheckpointStore {
namespace {
// The file holds two short members; anything larger is not ours.
constexpr std::uint64_t maxFileSize = 64 * 1024;
} // namespace

std::filesystem::path defaultURL(const std::filesystem::path& indexPath) {
    auto path = indexPath;
    // "/data/index.bin" becomes "/data/watch-checkpoint.json".
    path.replace_filename("watch-checkpoint.json");
    return path;
}

std::optional<WatchCheckpoint> load(const std::filesystem::path& path) {
    MappedFile::Options options;
    options.maxSize = maxFileSize;
    auto file = MappedFile::tryOpen(path, options);
    if (!file) return std::nullopt;
    // With exceptions off, malformed or cut-off text yields a discarded value, which is not an
    // object and so is rejected.
    auto object = nlohmann::json::parse(file->view(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) return std::nullopt;
    auto eventID = object.find("eventID");
    auto deviceUUID = object.find("deviceUUID");
    // A negative or fractional eventID is not unsigned, so such a file loads as nothing.
    if (eventID == object.end() || !eventID->is_number_unsigned()) return std::nullopt;
    if (deviceUUID == object.end() || !deviceUUID->is_string()) return std::nullopt;
    return WatchCheckpoint{eventID->get<std::uint64_t>(), deviceUUID->get<std::string>()};
}

std::optional<std::string> save(const WatchCheckpoint& checkpoint,
                                const std::filesystem::path& path, Durability durability) {
    // The file already says so: nothing to write, nor to wait on under a busy disk.
    if (load(path) == checkpoint) return std::nullopt;
    std::string text;
    try {
        nlohmann::ordered_json object;
        object["eventID"] = checkpoint.eventID;
        object["deviceUUID"] = checkpoint.deviceUUID;
        // dump throws for a UUID that is not valid UTF-8; its message is returned and the file is
        // left untouched.
        text = object.dump();
    } catch (const nlohmann::json::exception& error) {
        return error.what();
    }
    std::error_code ignored;
    // A failure here is ignored and left for the write below to report.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    try {
        writeFileAtomically(path, text, durability);
    } catch (const std::system_error& error) {
        return error.code().message();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<std::uint64_t> resumeEventID(const std::optional<WatchCheckpoint>& checkpoint,
                                           const std::optional<std::string>& currentDeviceUUID) {
    if (!checkpoint || !currentDeviceUUID) return std::nullopt;
    if (checkpoint->deviceUUID != *currentDeviceUUID) return std::nullopt;
    return checkpoint->eventID;
}

} // namespace ulmaro::WatchCheckpointStore
