#pragma once

#include "platform/script/media_player.hpp"
#include "platform/script/script_session.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::script::testing {

// Spotify playing a track, as the scripting dictionary would show it.
inline PlayerSnapshot spotify_playing() {
    PlayerSnapshot s;
    s.track = TrackInfo{"spotify:track:4uLU6hMCjMI75M1A2tKUQC",
                        "Some Title",
                        "Some Artist",
                        "https://i.scdn.co/image/ab67616d0000b273",
                        215373,
                        "/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC"};
    s.state = PlayerState::Playing;
    s.shuffling = true;
    s.repeating = false;
    s.position_seconds = 42.4;
    return s;
}

// A player in memory that answers at once and remembers what it was asked.
class FakeMediaPlayer final : public MediaPlayer {
  public:
    PlayerSnapshot reading = spotify_playing();
    std::optional<PlayerFault> read_fault;
    std::optional<PlayerFault> action_fault;
    int reads = 0;
    std::vector<std::string> applications;
    std::vector<PlayerAction> performed;

    void read(const std::string& application, ReadDone done) override {
        ++reads;
        applications.push_back(application);
        if (read_fault) return done(std::unexpected(*read_fault));
        done(reading);
    }
    void perform(const std::string& application, const PlayerAction& action,
                 ActDone done) override {
        applications.push_back(application);
        performed.push_back(action);
        done(action_fault);
    }
};

// `piece` written `times` times over, for long and deep scripts.
inline std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Runs a script against the fake; the fake answers at once, so the run ends before this returns.
inline ScriptOutcome run_now(std::string_view script,
                             const std::shared_ptr<FakeMediaPlayer>& player) {
    std::optional<ScriptOutcome> outcome;
    run_script(script, player, [&](ScriptOutcome o) { outcome = std::move(o); });
    return outcome.value_or(ScriptOutcome{{}, {"run did not finish"}, -1});
}

} // namespace lumabar::script::testing
