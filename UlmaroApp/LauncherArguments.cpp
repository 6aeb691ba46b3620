/*
 * Reads the arguments after the program name in order. The first `--help` or `--version` prints
 * its text and returns 0. The first unknown argument returns 2. When every argument is known, it
 * returns none.
 */
#include "UlmaroApp/LauncherArguments.h"

#include "UlmaroAppKit/Shell/LaunchIntent.h"

#include <string_view>

namespace ulmaro {

std::optional<int> LauncherArguments::handle(std::span<char* const> arguments, std::ostream& out,
                                             std::ostream& errors) {
    // Earlier arguments are judged first: "ulmaro -x --help" returns 2 without printing the help.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            out << "Usage: ulmaro [--just-installed]\n"
                   "Find files and folders by name as fast as you type: a search panel over\n"
                   "every name on the computer, kept current as files change.\n"
                   "Running ulmaro while it runs opens its panel.\n"
                   "\n"
                   "  --just-installed  open the panel at once\n"
                   "  -h, --help        show this help and exit\n"
                   "      --version     show the version and exit\n";
            return 0;
        }
        if (argument == "--version") {
            out << "ulmaro " ULMARO_VERSION "\n";
            return 0;
        }
        // This flag is left for the application and does not stop the scan.
        if (argument == LaunchIntent::justInstalledFlag) continue;
        errors << "ulmaro: "
               << (argument.starts_with('-') ? "unknown option" : "unexpected argument") << " '"
               << argument << "'\nTry 'ulmaro --help' for more information.\n";
        return 2;
    }
    return std::nullopt;
}

} // namespace ulmaro
