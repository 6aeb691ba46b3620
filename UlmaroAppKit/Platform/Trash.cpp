/*
 * Hands one path to GIO's trash call and turns its GError into the failure text; the error and the
 * GFile are released before returning either way.
 */
#include "UlmaroAppKit/Platform/Trash.h"

#include <gio/gio.h>

namespace ulmaro {

ActionFailure moveToTrash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error) != FALSE;
    ActionFailure failure;
    if (!moved)
        failure = error != nullptr && error->message != nullptr ? std::string(error->message)
                                                                : std::string("it was not moved");
    if (error != nullptr) g_error_free(error);
    g_object_unref(file);
    return failure;
}

} // namespace ulmaro
