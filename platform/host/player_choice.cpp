#include "platform/host/player_choice.hpp"

namespace lumabar::host {
namespace {

constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";

bool element_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// One or more dot-separated elements of a bus name, none empty, none starting with a digit.
bool elements(std::string_view text) {
    if (text.empty()) return false;
    bool start = true;
    for (char c : text) {
        if (c == '.') {
            if (start) return false;
            start = true;
            continue;
        }
        if (!element_char(c) || (start && c >= '0' && c <= '9')) return false;
        start = false;
    }
    return !start;
}

} // namespace

std::string without_instance(std::string_view bus_name) {
    const auto dot = bus_name.rfind('.');
    if (bus_name.starts_with(prefix) && dot >= prefix.size() &&
        bus_name.substr(dot + 1).starts_with("instance"))
        return std::string(bus_name.substr(0, dot));
    return std::string(bus_name);
}

bool is_player_choice(std::string_view choice) {
    if (choice == "spotify" || choice == "playing") return true;
    // A bus name has at most 255 characters.
    return choice.size() <= 255 && choice.starts_with(prefix) &&
           elements(choice.substr(prefix.size())) && without_instance(choice) == choice;
}

} // namespace lumabar::host
