// lumabar-player-watch [APPLICATION]: the host's record of a player (default: Spotify), one JSON
// line as it stands and one for every change, until ended. For debugging and the benchmarks.
#include "platform/bridge/push.hpp"
#include "platform/mpris/player_watch.hpp"

#include <glib.h>

#include <cstdio>

int main(int argc, char** argv) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        lumabar::mpris::PlayerWatch watch(argc > 1 ? argv[1] : "Spotify");
        const auto print = [](const lumabar::host::NowPlayingRecord& record) {
            std::printf("%s\n", lumabar::bridge::now_playing_json(record).dump().c_str());
            std::fflush(stdout);
        };
        print(watch.current());
        watch.on_change(print);
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    return 0;
}
