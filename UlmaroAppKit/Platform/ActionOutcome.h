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

/// Told of a failure that came after the action was told done (a launcher that gave up once
/// its watch had ended).
using LateFailure = std::function<void(const std::string& failure)>;

} // namespace ulmaro
