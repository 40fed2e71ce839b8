#pragma once

#include "platform/script/media_player.hpp"
#include "platform/script/script_ast.hpp"
#include "platform/script/value_limits.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace lumabar::script {

using Variables = std::map<std::string, Value>;

// What a run carries from one statement to the next.
struct RunState {
    Variables variables;
    WorkAllowance allowance;
};

// Evaluation reached a player property before the player was read. `what` names the property
// for the message should the read be refused.
struct NeedsPlayer {
    SourceRange range;
    std::string what;
};

using Stop = std::variant<NeedsPlayer, ExecutionFault>;

// What one statement gives: its result (none for commands and property writes) and the one
// thing it asks the player to do, with the message to give if the player refuses.
struct StatementOutcome {
    std::optional<Value> result;
    std::optional<PlayerAction> action;
    std::string refusal;
    int refusal_number = 0;
};

// Evaluating the same statement against the same reading gives the same outcome (while the
// allowance lasts), so a statement stopped by NeedsPlayer is simply evaluated again once the
// player has been read. Variables change only when the statement succeeds; every value made
// is spent from the allowance either way.
std::expected<StatementOutcome, Stop> evaluate(const Statement& statement,
                                               const PlayerSnapshot* reading, RunState& run);

} // namespace lumabar::script
