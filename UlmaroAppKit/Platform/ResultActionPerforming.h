#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <functional>
#include <string>
#include <vector>

namespace ulmaro {

/// What the panel does to a result's file, so that the panel never reaches the file
/// manager, the clipboard, the Trash or processes itself. Paths are absolute and raw bytes
/// (`RankedRow::path`); an application is the path of its `.desktop` file. Called on the
/// main thread; nothing here waits on a launched program or the file system: revealing,
/// trashing and the terminal tell `done` how they went, later, on the main thread.
class ResultActionPerforming {
public:
    virtual ~ResultActionPerforming() = default;

    /// Shows the item selected in a file manager window.
    virtual void reveal(const std::string& path, ActionDone done) = 0;
    /// Puts the text on the clipboard (an empty text clears it).
    virtual void copyToPasteboard(const std::string& text) = 0;
    /// Moves the item to the Trash; a failure leaves it where it is.
    virtual void trash(const std::string& path, ActionDone done) = 0;
    /// Opens a terminal window in the folder.
    virtual void openTerminal(const std::string& folder, ActionDone done) = 0;
    /// Shows all the items selected together.
    virtual void revealAll(const std::vector<std::string>& paths, ActionDone done) = 0;
    /// Opens the items with that application.
    virtual void open(const std::vector<std::string>& paths, const std::string& application) = 0;
    /// The applications that can open the item, the default one first.
    virtual std::vector<std::string> applications(const std::string& path) = 0;

    /// Told, on the main thread, of a reveal that failed after its `done` was told it
    /// worked (the folder's opener gave up once its watch was over): the items and why.
    /// Performers that cannot learn of one keep no handler.
    using LateFailureHandler =
        std::function<void(const std::vector<std::string>& paths, const std::string& failure)>;
    virtual void setOnLateFailure(LateFailureHandler) {}
};

} // namespace ulmaro
