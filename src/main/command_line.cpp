#include "command_line.hpp"

namespace lumabar {

Result<StartFor> read_command_line(std::span<const std::string_view> args) {
    StartFor start = StartFor::Run;
    for (const auto arg : args) {
        if (arg == "--help") return StartFor::Help;
        if (arg == "--version") return StartFor::Version;
        if (arg == "--toggle") {
            start = StartFor::Toggle;
            continue;
        }
        const auto what = arg.starts_with('-') ? "unknown option" : "unexpected argument";
        return fail(std::string(what) + " '" + std::string(arg) + "'");
    }
    return start;
}

std::string help_text() {
    return "Usage: lumabar [--toggle | --help | --version]\n"
           "A bubble with the current artwork at the top right of the screen that grows into a\n"
           "widget for the Spotify desktop app, or any MPRIS player.\n"
           "\n"
           "  --toggle   expand or collapse the running widget and end; where none runs,\n"
           "             start as without it\n"
           "  --help     show this help and end\n"
           "  --version  show the version and end\n"
           "\n"
           "The environment, the data folder and its files: man lumabar\n";
}

std::string version_text(std::string_view version) {
    return "lumabar " + std::string(version) + "\n";
}

} // namespace lumabar
