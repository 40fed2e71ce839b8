// The fake MPRIS player as a process, for end-to-end tests of the real program.
//
//   lumabar-fake-player [APPLICATION]      (default: spotify)
//
// Standard input takes one JSON object a line that changes what it reports:
//   {"track": {"id", "id_is_path", "title", "artists", "art_url", "length_us"} or null,
//    "status": "Playing", "position_us": 42000000, "volume": 1.0, "volume_read_only": false,
//    "can_control": true, "identity": "Spotify"}
// or announces a piece of the track's metadata on its own, as Chromium does (text fields, no
// track id; what it reports stays as it was): {"piece": {"xesam:title": "..."}}
// and the line "quit" gives up the bus name, "return" takes it again. Each change is announced
// on the bus as a player announces it (PropertiesChanged, Seeked). Standard output gets "ready"
// once the name is owned, then one line per player method call received: the member and its
// arguments.
#include "tests/mpris/fake_mpris_player.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

using lumabar::mpris::testing::FakeMprisPlayer;
using lumabar::mpris::testing::FakeTrack;

namespace {

void apply_change(FakeMprisPlayer& player, const nlohmann::json& change) {
    auto& s = player.state;
    const auto before = s;
    if (auto t = change.find("track"); t != change.end()) {
        if (t->is_null()) {
            s.track.reset();
        } else {
            FakeTrack track;
            track.id = t->value("id", "");
            track.id_is_path = t->value("id_is_path", true);
            track.title = t->value("title", "");
            track.artists = t->value("artists", std::vector<std::string>{});
            track.art_url = t->value("art_url", "");
            track.length_us = t->value("length_us", std::int64_t{0});
            s.track = track;
        }
    }
    if (change.contains("status")) s.status = change["status"].get<std::string>();
    if (change.contains("position_us")) s.position_us = change["position_us"].get<std::int64_t>();
    if (change.contains("volume")) s.volume = change["volume"].get<double>();
    if (change.contains("volume_read_only"))
        s.volume_read_only = change["volume_read_only"].get<bool>();
    if (change.contains("can_control")) s.can_control = change["can_control"].get<bool>();
    if (change.contains("identity")) s.identity = change["identity"].get<std::string>();
    player.announce(before);
}

struct Loop {
    FakeMprisPlayer* player;
    GMainLoop* loop;
    std::size_t printed = 0;
};

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<Loop*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(self->loop);
        return FALSE;
    }
    std::string text(line ? line : "");
    g_free(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // A piece is told, not kept.
    const auto piece = [&](const nlohmann::json& fields) {
        GVariantBuilder metadata, changed;
        g_variant_builder_init(&metadata, G_VARIANT_TYPE_VARDICT);
        for (const auto& [key, value] : fields.items())
            if (value.is_string())
                g_variant_builder_add(&metadata, "{sv}", key.c_str(),
                                      g_variant_new_string(value.get<std::string>().c_str()));
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&changed, "{sv}", "Metadata", g_variant_builder_end(&metadata));
        self->player->emit_properties_changed(g_variant_builder_end(&changed));
    };
    if (text == "quit") {
        self->player->quit();
    } else if (text == "return") {
        self->player->come_back();
    } else if (!text.empty()) {
        auto change = nlohmann::json::parse(text, nullptr, false);
        if (change.is_object() && change.contains("piece"))
            piece(change["piece"]);
        else if (change.is_object())
            apply_change(*self->player, change);
        else
            std::cerr << "fake player: not a JSON object: " << text << std::endl;
    }
    return TRUE;
}

// Property reads are the program polling; only what it asks the player to do is printed.
gboolean print_calls(gpointer data) {
    auto* self = static_cast<Loop*>(data);
    const auto calls = self->player->calls();
    for (; self->printed < calls.size(); ++self->printed) {
        const auto& call = calls[self->printed];
        if (call.member == "Get" || call.member == "GetAll") continue;
        std::cout << call.member << " " << call.arguments << std::endl;
    }
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    try {
        FakeMprisPlayer player(argc > 1 ? argv[1] : "spotify");
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        Loop self{&player, loop};
        GIOChannel* in = g_io_channel_unix_new(0);
        g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &self);
        g_timeout_add(20, print_calls, &self);
        std::cout << "ready" << std::endl;
        g_main_loop_run(loop);
        g_io_channel_unref(in);
        g_main_loop_unref(loop);
    } catch (const std::exception& e) {
        std::cerr << "fake player: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
