#pragma once

#include "UlmaroAppKit/Platform/ActionOutcome.h"

#include <string>
#include <vector>

namespace ulmaro {

/// Shows the items selected in the user's file manager: one
/// `org.freedesktop.FileManager1.ShowItems` call on the session bus with every item, in
/// order; when nothing owns that name or the call fails, each distinct parent folder is
/// opened once with the default folder handler, else with xdg-open. None when the items
/// were shown (or xdg-open is still at it), else why not. Blocks until the file manager
/// answers, so it runs off the main thread. An xdg-open that gives up after its watch
/// tells `failedLater`, once for the whole reveal, in the same words, on a thread of its
/// own. Paths are absolute, raw bytes.
ActionFailure revealInFileManager(const std::vector<std::string>& paths,
                                  LateFailure failedLater = {});

/// The folders holding the items, each once, in order of first appearance.
std::vector<std::string> distinctParentFolders(const std::vector<std::string>& paths);

} // namespace ulmaro
