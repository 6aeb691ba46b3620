#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ulmaro {

/// Why an action on the user's files did not happen, in a few words that finish a sentence
/// such as "Could not reveal report.pdf: …"; none when it was done or handed to the
/// program that does it.
using ActionFailure = std::optional<std::string>;

/// Told once how an action ended, later, on the main thread.
using ActionDone = std::function<void(const ActionFailure& failure)>;

} // namespace ulmaro
