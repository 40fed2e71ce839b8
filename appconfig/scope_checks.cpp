#include "scope_checks.hpp"

#include <fnmatch.h>
#include <glib.h>

#include <map>
#include <mutex>
#include <string>

namespace lumabar {
namespace {

// Unanchored search with Unicode classes (\\w, \\S). PCRE keeps its backtracking on the heap,
// so a page's megabyte-long argument cannot exhaust the stack.
GRegex* compile(std::string_view pattern) {
    const std::string source = "(*UCP)" + std::string(pattern);
    return g_regex_new(source.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
}

// The configuration's few patterns are compiled once each and kept: every player poll is
// checked against one. A compiled pattern may be matched from any thread, also while the
// process exits, so the table is never destroyed.
GRegex* compiled(std::string_view pattern) {
    static std::mutex lock;
    static auto* known = new std::map<std::string, GRegex*, std::less<>>;
    std::lock_guard held(lock);
    if (auto found = known->find(pattern); found != known->end()) return found->second;
    GRegex* regex = compile(pattern);
    if (regex) known->emplace(std::string(pattern), regex);
    return regex;
}

bool search(std::string_view pattern, std::string_view text) {
    GRegex* regex = compiled(pattern);
    if (!regex) return false;
    return g_regex_match_full(regex, text.data(), static_cast<gssize>(text.size()), 0,
                              G_REGEX_MATCH_DEFAULT, nullptr, nullptr);
}

std::string glob_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

Result<Invocation> check_command(std::span<const CommandScope> scope, std::string_view name,
                                 const CommandArgs& args, bool sidecar) {
    const CommandScope* entry = nullptr;
    for (const auto& candidate : scope)
        if (candidate.name == name) entry = &candidate;
    if (!entry) return fail("Scoped command " + std::string(name) + " not found");
    if (sidecar != entry->sidecar)
        return fail("The scoped command was called with the improper sidecar flag set");
    const auto* given = std::get_if<std::vector<std::string>>(&args);
    if (!given)
        return fail("Scoped command " + std::string(name) +
                    " received arguments in an unexpected format");

    Invocation run{std::string(entry->program), {}};
    for (std::size_t i = 0; i < entry->args.size(); ++i) {
        if (const auto* fixed = std::get_if<FixedArg>(&entry->args[i])) {
            run.args.emplace_back(fixed->text);
            continue;
        }
        const std::string_view pattern = std::get<ValidatedArg>(entry->args[i]).pattern;
        if (i >= given->size())
            return fail("Scoped command argument at position " + std::to_string(i) +
                        " must match regex validation " + std::string(pattern) +
                        " but it was not found");
        if (!search(pattern, (*given)[i]))
            return fail("Scoped command argument at position " + std::to_string(i) +
                        " was found, but failed regex validation " + std::string(pattern));
        run.args.push_back((*given)[i]);
    }
    return run;
}

Result<void> check_patterns(const AppConfig& config) {
    std::vector<std::string_view> patterns{config.open_url_pattern};
    for (const auto& entry : config.command_scope)
        for (const auto& rule : entry.args)
            if (const auto* checked = std::get_if<ValidatedArg>(&rule))
                patterns.push_back(checked->pattern);
    // Compiled into the table the checks use later: each pattern is compiled once.
    for (std::string_view pattern : patterns)
        if (!compiled(pattern))
            return fail("invalid pattern in the configuration: " + std::string(pattern));
    return {};
}

bool open_allowed(std::string_view pattern, std::string_view url) {
    return search(pattern, url);
}

Result<std::string> check_file(std::span<const std::string_view> scope, std::string_view app_folder,
                               std::string_view path) {
    const std::string candidate(path);
    for (std::string_view entry : scope) {
        std::string pattern(entry);
        // The folder is literal text: escaped, a "[" or "*" in a home path stays itself.
        if (auto at = pattern.find("$APP"); at != std::string::npos)
            pattern.replace(at, 4, glob_escape(app_folder));
        if (fnmatch(pattern.c_str(), candidate.c_str(), FNM_PATHNAME | FNM_PERIOD | FNM_CASEFOLD) ==
            0)
            return candidate;
    }
    return fail("path not allowed on the configured scope: " + candidate);
}

} // namespace lumabar
