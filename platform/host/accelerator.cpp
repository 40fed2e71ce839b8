/*
 * Accelerator text is translated in stages, each built on the one before: to_x11_accelerator
 * parses and normalises the page's text, to_global_shortcut refuses results that hold neither a
 * strong enough modifier nor a function key, and to_portal_trigger rewrites what was accepted. A
 * failure is passed on unchanged, so the later stages only meet well-formed text: bracketed
 * modifiers, if any, followed by one key.
 */
#include "accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace lumabar::host {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> modifiers{{
    {"commandorcontrol", "<Control>"},
    {"cmdorctrl", "<Control>"},
    {"control", "<Control>"},
    {"ctrl", "<Control>"},
    {"shift", "<Shift>"},
    {"alt", "<Alt>"},
    {"option", "<Alt>"},
    {"super", "<Super>"},
    {"command", "<Super>"},
    {"cmd", "<Super>"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> named_keys{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
}};

// Names are compared exactly, so page text has to be lowercased first. An empty result can stand
// for "not found" because no table holds an empty value.
std::string_view lookup(const auto& table, std::string_view key) {
    for (const auto& [name, value] : table)
        if (name == key) return value;
    return {};
}

} // namespace

Result<std::string> to_x11_accelerator(std::string_view accelerator) {
    std::string mods;
    std::string key;
    std::size_t start = 0;
    // With <= a trailing '+' gets one more round and yields an empty part, so "Ctrl+" is refused
    // just like "" and "Ctrl++A".
    while (start <= accelerator.size()) {
        std::size_t end = accelerator.find('+', start);
        if (end == std::string_view::npos) end = accelerator.size();
        const std::string part = lower(accelerator.substr(start, end - start));
        start = end + 1;
        if (part.empty()) return fail("invalid accelerator: " + std::string(accelerator));
        if (auto mod = lookup(modifiers, part); !mod.empty()) {
            if (!key.empty())
                return fail("modifier after key in accelerator: " + std::string(accelerator));
            // Aliases of one modifier collapse: "Ctrl+Control+A" gives "<Control>a". Different
            // modifiers keep the order in which they were written.
            if (mods.find(mod) == std::string::npos) mods += mod;
            continue;
        }
        if (!key.empty())
            return fail("more than one key in accelerator: " + std::string(accelerator));
        if (auto named = lookup(named_keys, part); !named.empty()) {
            key = named;
        } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) {
            key = part;
        } else if (part.size() >= 2 && part.size() <= 3 && part[0] == 'f' &&
                   std::all_of(part.begin() + 1, part.end(),
                               [](unsigned char c) { return std::isdigit(c); }) &&
                   std::stoi(part.substr(1)) >= 1 && std::stoi(part.substr(1)) <= 24) {
            // At most two digits reach stoi, so it cannot overflow; "f12" passes, while "f0" and
            // "f25" end in the error below. The capital F is what to_global_shortcut recognises,
            // since single letters stay lowercase.
            key = "F" + part.substr(1);
        } else {
            return fail("unknown key in accelerator: " + std::string(accelerator));
        }
    }
    if (key.empty()) return fail("accelerator without a key: " + std::string(accelerator));
    return mods + key;
}

Result<std::string> to_global_shortcut(std::string_view accelerator) {
    auto x11 = to_x11_accelerator(accelerator);
    if (!x11) return x11;
    // Shift does not count as held: "Shift+A" is refused, but "Shift+F5" passes through the
    // function key test.
    const bool held = x11->find("<Control>") != std::string::npos ||
                      x11->find("<Alt>") != std::string::npos ||
                      x11->find("<Super>") != std::string::npos;
    // Without modifiers rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as
    // the key.
    const std::string_view key = std::string_view(*x11).substr(x11->rfind('>') + 1);
    const bool function_key =
        key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]));
    if (!held && !function_key)
        return fail("a shortcut needs Ctrl, Alt or Super, or a function key: " +
                    std::string(accelerator));
    return x11;
}

Result<std::string> to_portal_trigger(std::string_view accelerator) {
    auto x11 = to_global_shortcut(accelerator);
    if (!x11) return x11;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> portal{{
        {"<Control>", "CTRL+"},
        {"<Shift>", "SHIFT+"},
        {"<Alt>", "ALT+"},
        {"<Super>", "LOGO+"},
    }};
    std::string out;
    std::string_view rest = *x11;
    // Each round moves one bracketed modifier to the output: "<Control><Shift>space" becomes
    // "CTRL+", then "CTRL+SHIFT+", and leaves "space" to be appended. A key never starts with '<',
    // so the loop stops there.
    while (rest.starts_with('<')) {
        const auto close = rest.find('>');
        out += lookup(portal, rest.substr(0, close + 1));
        rest.remove_prefix(close + 1);
    }
    return out + std::string(rest);
}

} // namespace lumabar::host
