#pragma once

#include "platform/scripting/media_player.hpp"
#include "platform/scripting/script_ast.hpp"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace lumabar::scripting {

using Variables = std::map<std::string, Value>;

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

// Pure: evaluating the same statement against the same reading gives the same outcome, so a
// statement stopped by NeedsPlayer is simply evaluated again once the player has been read.
// Variables change only when the statement succeeds.
std::expected<StatementOutcome, Stop> evaluate(const Statement& statement,
                                               const PlayerSnapshot* reading, Variables& variables);

} // namespace lumabar::scripting
