#pragma once

#include <optional>
#include <ostream>
#include <span>

namespace ulmaro {

/// The launcher's own reading of its arguments, before anything starts: `--help` and
/// `--version` print and end the launch with 0; an argument it does not know says so and
/// ends it with 2. `--just-installed` goes on to the application.
struct LauncherArguments {
    /// The exit status when the launch ends here; none when it goes on.
    static std::optional<int> handle(std::span<char* const> arguments, std::ostream& out,
                                     std::ostream& errors);
};

} // namespace ulmaro
