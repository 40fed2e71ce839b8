/*
 * Runs a parsed script against a player that may answer at once or later. A loop evaluates the
 * current statement; if that reports a need for the player, the run fetches a reading and
 * evaluates the same statement again, then sends its action, if it has one, and moves on. When no
 * answer comes during the call the loop returns, and the callback restarts it from the saved
 * index. Callbacks hold a shared pointer to the run, which keeps it alive while it waits.
 */
#include "platform/script/script_session.hpp"

#include "platform/script/script_eval.hpp"
#include "platform/script/script_parser.hpp"

namespace lumabar::script {
namespace {

// The application's own words for what went wrong between us and it.
ExecutionFault link_fault(PlayerFault fault, const std::string& application, SourceRange range,
                          const std::string& refusal, int refusal_number) {
    switch (fault) {
    case PlayerFault::NotRunning:
        return {"Application isn't running.", -600, range, application};
    case PlayerFault::TimedOut:
        return {"AppleEvent timed out.", -1712, range, application};
    case PlayerFault::Disconnected:
        return {"Connection is invalid.", -609, range, application};
    case PlayerFault::Refused:
        break;
    }
    return {refusal, refusal_number, range, application};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // On the last line `end` is npos and substr clamps the huge count. Empty text yields one
        // empty line, and a trailing newline adds one.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Must be owned by a shared_ptr before run() is called, because the callbacks use
// shared_from_this().
class ScriptRun : public std::enable_shared_from_this<ScriptRun> {
  public:
    ScriptRun(Script script, std::shared_ptr<MediaPlayer> player,
              std::function<void(ScriptOutcome)> done)
        : script_(std::move(script)), player_(std::move(player)), done_(std::move(done)) {}

    // Runs statements until one waits for the player or the script ends. A loop, not recursion:
    // a script may hold thousands of statements that finish at once.
    void run() {
        while (!over_) {
            if (index_ == script_.statements.size()) return finish();
            const Statement& statement = script_.statements[index_];
            auto outcome = evaluate(statement, reading_ ? &*reading_ : nullptr, state_);
            if (!outcome) {
                if (const auto* fault = std::get_if<ExecutionFault>(&outcome.error()))
                    return fail(*fault);
                // Copied, since `outcome` is gone by the time a late answer uses it. `statement`
                // can be captured by reference: it lives in `script_`, which `self` keeps alive.
                const auto need = std::get<NeedsPlayer>(outcome.error());
                const bool answered = ask([&] {
                    player_->read(statement.application, [self = shared_from_this(), need,
                                                          &statement](auto reading) {
                        if (reading)
                            self->reading_ = std::move(*reading);
                        else
                            self->fail(link_fault(reading.error(), statement.application,
                                                  need.range, "Can't get " + need.what + ".",
                                                  -1728));
                        self->answered();
                    });
                });
                if (!answered) return;
                // Same index, now with a reading; after a failed read `over_` ends the loop
                // instead.
                continue;
            }
            result_ = std::move(outcome->result);
            // Dropped so that the next statement reads the player afresh, after this one's action.
            // The index also moves before the action, since a late answer resumes at `index_`.
            reading_.reset();
            ++index_;
            if (!outcome->action) continue;
            const bool answered = ask([&] {
                player_->perform(statement.application, *outcome->action,
                                 [self = shared_from_this(), refusal = std::move(outcome->refusal),
                                  number = outcome->refusal_number, &statement](auto fault) {
                                     if (fault)
                                         self->fail(link_fault(*fault, statement.application,
                                                               statement.range, refusal, number));
                                     self->answered();
                                 });
            });
            if (!answered) return;
        }
    }

  private:
    // Makes one call to the player; true when it answered before returning (a fake, a name that
    // cannot be a player), so that run() goes on in its own loop instead of a nested one.
    template <typename Call> bool ask(Call call) {
        // A callback inside `call()` sees `asking_` set and just records `answered_`; a later one
        // finds it clear and calls run() itself. Clearing `answered_` first keeps an earlier
        // answer from being taken for this one.
        asking_ = true;
        answered_ = false;
        call();
        asking_ = false;
        return answered_;
    }

    void answered() {
        if (asking_)
            answered_ = true;
        else
            run();
    }

    void finish() {
        over_ = true;
        ScriptOutcome outcome;
        if (result_) outcome.out = lines_of(print_value(*result_));
        done_(std::move(outcome));
    }

    // `over_` is set first because the player's callback still calls answered() afterwards, and
    // run() must then do nothing. Earlier results are not reported, though actions already
    // performed stand.
    void fail(const ExecutionFault& fault) {
        over_ = true;
        done_(ScriptOutcome{{}, {execution_error_line(fault)}, 1});
    }

    Script script_;
    std::shared_ptr<MediaPlayer> player_;
    std::function<void(ScriptOutcome)> done_;
    RunState state_;
    std::optional<Value> result_;
    std::optional<PlayerSnapshot> reading_; // for the statement at `index_` only
    std::size_t index_ = 0;
    bool over_ = false;
    bool asking_ = false;
    bool answered_ = false;
};

} // namespace

void run_script(std::string_view text, std::shared_ptr<MediaPlayer> player,
                std::function<void(ScriptOutcome)> done) {
    auto script = parse_script(text);
    if (!script) return done(ScriptOutcome{{}, {syntax_error_line(script.error())}, 1});
    std::make_shared<ScriptRun>(std::move(*script), std::move(player), std::move(done))->run();
}

} // namespace lumabar::script
