/*
 * Appends each path to open as a line in a file, then reports success through the main queue.
 */
#include "UlmaroApp/LoggingOpener.h"

#include "UlmaroApp/TestMode.h"

namespace ulmaro {

void LoggingOpener::open(const std::string& path, ActionDone done, LateFailure) {
    TestMode::appendLine(file_, path);
    if (done) main_->post([done = std::move(done)] { done(std::nullopt); });
}

} // namespace ulmaro
