#include "platform/mpris/now_playing_read.hpp"

#include "platform/script/script_session.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace lumabar::mpris {
namespace {

// A player that answers every read at once with the reading it was given.
class ReadingPlayer final : public script::MediaPlayer {
  public:
    explicit ReadingPlayer(
        const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading)
        : reading_(reading) {}
    void read(const std::string&, ReadDone done) override { done(reading_); }
    void perform(const std::string&, const script::PlayerAction&, ActDone done) override {
        done(script::PlayerFault::Refused);
    }

  private:
    const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading_;
};

// The first line the script prints, empty when it prints none; nothing when it fails.
std::optional<std::string> first_line(const std::string& script,
                                      const std::shared_ptr<script::MediaPlayer>& player) {
    std::optional<std::string> line;
    bool ran = false;
    script::run_script(script, player, [&](script::ScriptOutcome outcome) {
        ran = true;
        if (outcome.exit_code == 0) line = outcome.out.empty() ? "" : outcome.out.front();
    });
    // A reading player answers at once, so the run has ended here.
    return ran ? line : std::nullopt;
}

} // namespace

host::TrackFields track_fields(std::string_view line) {
    std::array<std::string, 7> pieces;
    std::size_t start = 0;
    for (auto& piece : pieces) {
        if (start > line.size()) break;
        const auto end = line.find(";,", start);
        piece = line.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? line.size() + 1 : end + 2;
    }
    return {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6]};
}

host::NowPlayingRecord
now_playing_record(const std::string& application,
                   const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading,
                   double rate, std::int64_t read_at_ms) {
    const std::string tell = "tell application \"" + application + "\" to ";
    const auto player = std::make_shared<ReadingPlayer>(reading);
    host::NowPlayingRecord record;
    if (auto line = first_line(tell + "{artist of current track & \";\", artwork url of current "
                                      "track & \";\", id of current track & \";\", repeating & "
                                      "\";\", shuffling & \";\", player state & \";\", name of "
                                      "current track}",
                               player))
        record.track = track_fields(*line);
    record.artwork = first_line(tell + "{artwork url of current track}", player);
    // The timestamp read needs a current track for its duration.
    if (reading && reading->track) {
        record.position_seconds = reading->position_seconds;
        record.duration_seconds = static_cast<double>(reading->track->duration_ms) / 1000;
        record.read_at_ms = read_at_ms;
        if (reading->state == script::PlayerState::Playing && std::isfinite(rate))
            record.rate = rate;
    }
    return record;
}

} // namespace lumabar::mpris
