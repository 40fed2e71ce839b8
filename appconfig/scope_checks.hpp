#pragma once

#include "app_config.hpp"
#include "base/error.hpp"

#include <string>
#include <variant>
#include <vector>

namespace lumabar {

// What a page passed as a command's arguments: nothing, one text, or a list of texts.
// Anything else (numbers, mixed lists) arrives as NoArgs and is refused like it.
struct NoArgs {};
using CommandArgs = std::variant<NoArgs, std::string, std::vector<std::string>>;

struct Invocation {
    std::string program;
    std::vector<std::string> args;
};

// Resolves a scoped command to the program and argument list to run, or the refusal text.
Result<Invocation> check_command(std::span<const CommandScope> scope, std::string_view name,
                                 const CommandArgs& args, bool sidecar);

// Compiles every pattern of the record once, so a broken one stops the build of the app, not a
// later request.
Result<void> check_patterns(const AppConfig& config);

// True when the URL may be opened with the default handler.
bool open_allowed(std::string_view pattern, std::string_view url);

// Admits a path that a pattern of the scope matches ("$APP" is the application folder);
// refuses with the scope text otherwise.
Result<std::string> check_file(std::span<const std::string_view> scope, std::string_view app_folder,
                               std::string_view path);

} // namespace lumabar
