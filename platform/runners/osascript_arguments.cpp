/*
 * Joins the statements of the -e pairs with newlines: -e a -e b gives "a\nb".
 */
#include "platform/runners/osascript_arguments.hpp"

namespace lumabar::runners {

Result<std::string> script_from_arguments(const std::vector<std::string>& args) {
    // An even count guarantees that args[i + 1] exists for each option.
    if (args.empty() || args.size() % 2 != 0)
        return fail("usage: osascript -e statement [-e statement ...]");
    std::string script;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i] != "-e") return fail("usage: osascript -e statement [-e statement ...]");
        if (i) script += '\n';
        script += args[i + 1];
    }
    return script;
}

} // namespace lumabar::runners
