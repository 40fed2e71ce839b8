#include "prefs.hpp"

#include "platform/host/accelerator.hpp"
#include "platform/host/file_io.hpp"
#include "platform/host/player_choice.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace lumabar::bridge {
namespace {

using nlohmann::json;

Result<void> refused(std::string_view key, std::string_view why) {
    return fail("\"" + std::string(key) + "\" " + std::string(why));
}

constexpr std::int64_t bubble_sizes[] = {60, 75, 96};

// Sets one field from a JSON value, or says why the value does not fit.
Result<void> assign(Prefs& prefs, std::string_view key, const json& value) {
    if (key == "player") {
        if (!value.is_string() || !host::is_player_choice(value.get<std::string>()))
            return refused(key, "must be \"spotify\", \"playing\" or a player's bus name such "
                                "as \"org.mpris.MediaPlayer2.vlc\"");
        prefs.player = value.get<std::string>();
    } else if (key == "hideWhenIdle" || key == "scrollVolume") {
        if (!value.is_boolean()) return refused(key, "must be true or false");
        (key == "hideWhenIdle" ? prefs.hide_when_idle : prefs.scroll_volume) = value.get<bool>();
    } else if (key == "shortcut") {
        if (!value.is_string() || !host::to_global_shortcut(value.get<std::string>()))
            return refused(key, "must be a key combination such as \"Alt+Shift+P\"");
        prefs.shortcut = value.get<std::string>();
    } else if (key == "bubbleSize") {
        if (!value.is_number_integer() ||
            std::ranges::find(bubble_sizes, value.get<std::int64_t>()) == std::end(bubble_sizes))
            return refused(key, "must be 60, 75 or 96");
        prefs.bubble_size = value.get<int>();
    } else {
        return fail("unknown preference \"" + std::string(key) + "\"");
    }
    return {};
}

constexpr std::string_view keys[] = {"player", "hideWhenIdle", "scrollVolume", "shortcut",
                                     "bubbleSize"};

// How many levels a preference file may nest; its own values need three.
constexpr int deepest = 64;

// An offset of at most this many pixels either way: any screen, nothing absurd.
constexpr int farthest = 1 << 16;

std::optional<host::Offset> offset_from(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto right = value.find("right");
    auto top = value.find("top");
    if (right == value.end() || top == value.end() || !right->is_number_integer() ||
        !top->is_number_integer())
        return std::nullopt;
    const auto r = right->get<std::int64_t>(), t = top->get<std::int64_t>();
    if (r < -farthest || r > farthest || t < -farthest || t > farthest) return std::nullopt;
    return host::Offset{static_cast<int>(r), static_cast<int>(t)};
}

json places_json(const Prefs& prefs) {
    json places = json::object();
    for (const auto& [monitor, offset] : prefs.places)
        places[monitor] = {{"right", offset.right}, {"top", offset.top}};
    return places;
}

} // namespace

json prefs_json(const Prefs& prefs) {
    return {{"player", prefs.player},
            {"hideWhenIdle", prefs.hide_when_idle},
            {"scrollVolume", prefs.scroll_volume},
            {"shortcut", prefs.shortcut},
            {"bubbleSize", prefs.bubble_size}};
}

Result<Prefs> with_pref(Prefs prefs, std::string_view key, const json& value) {
    if (auto set = assign(prefs, key, value); !set) return std::unexpected(set.error());
    return prefs;
}

PrefsStore::PrefsStore(std::filesystem::path file) : file_(std::move(file)) {}

void PrefsStore::load() {
    auto text = read_text_file(file_);
    if (!text) {
        prefs_ = Prefs{};
        stored_ = json::object();
        warnings_.clear();
        if (path_present(file_)) warnings_.push_back(text.error().text + "; using the defaults");
        return;
    }
    load_text(*text);
}

void PrefsStore::load_text(std::string_view text) {
    prefs_ = Prefs{};
    stored_ = json::object();
    warnings_.clear();
    // Nothing deeper than `deepest` is read in: the copies and the write of a deeper value would
    // recurse as deep as it goes.
    bool too_deep = false;
    json parsed = json::parse(
        text,
        [&](int depth, json::parse_event_t event, json&) {
            const bool opens = event == json::parse_event_t::object_start ||
                               event == json::parse_event_t::array_start;
            // `depth` counts the levels around the value: the file's own object is the first.
            if (opens && depth >= deepest) too_deep = true;
            return !(opens && depth >= deepest);
        },
        false);
    if (!parsed.is_object()) {
        warnings_.push_back(file_.string() + " is not a JSON object; using the defaults");
        return;
    }
    if (too_deep) {
        // What was cut off is lost either way; the keys it stood under are not written back.
        json known = json::object();
        for (std::string_view key : keys)
            if (auto found = parsed.find(key); found != parsed.end()) known[key] = *found;
        if (auto places = parsed.find("places"); places != parsed.end()) known["places"] = *places;
        parsed = std::move(known);
        warnings_.push_back(file_.string() + " nests deeper than " + std::to_string(deepest) +
                            " levels; only the preferences in it are kept");
    }
    stored_ = std::move(parsed);
    for (std::string_view key : keys) {
        auto found = stored_.find(key);
        if (found == stored_.end()) continue;
        if (auto set = assign(prefs_, key, *found); !set)
            warnings_.push_back(file_.string() + ": " + set.error().text + "; using the default");
    }
    auto places = stored_.find("places");
    if (places == stored_.end()) return;
    if (!places->is_object()) {
        warnings_.push_back(file_.string() + ": \"places\" is not an object; the top right it is");
        return;
    }
    for (const auto& [monitor, value] : places->items()) {
        if (auto offset = offset_from(value))
            prefs_.places.emplace(monitor, *offset);
        else
            warnings_.push_back(file_.string() + ": the place on \"" + monitor +
                                "\" is not {right, top}; the top right it is there");
    }
}

Result<void> PrefsStore::set(std::string_view key, const json& value) {
    auto next = with_pref(prefs_, key, value);
    if (!next) return std::unexpected(next.error());
    return store(std::move(*next));
}

Result<void> PrefsStore::set_place(const std::string& monitor, std::optional<host::Offset> offset) {
    Prefs next = prefs_;
    if (offset)
        next.places.insert_or_assign(monitor, *offset);
    else if (auto found = next.places.find(monitor); found != next.places.end())
        next.places.erase(found);
    return store(std::move(next));
}

Result<void> PrefsStore::forget_places() {
    Prefs next = prefs_;
    next.places.clear();
    return store(std::move(next));
}

Result<void> PrefsStore::store(Prefs next) {
    json stored = stored_;
    const json known = prefs_json(next);
    for (const auto& [name, field] : known.items())
        stored[name] = field;
    stored["places"] = places_json(next);
    if (auto written = replace_file(file_, stored.dump(2) + "\n"); !written) return written;
    prefs_ = std::move(next);
    stored_ = std::move(stored);
    return {};
}

} // namespace lumabar::bridge
