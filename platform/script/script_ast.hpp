#pragma once

#include "platform/script/script_fault.hpp"
#include "platform/script/script_value.hpp"
#include "platform/script/value_ops.hpp"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lumabar::script {

// Properties of the current track, named as the scripting dictionary names them.
enum class TrackField { Artist, ArtworkUrl, Id, Name, Duration };
// Properties of the player itself.
enum class PlayerField { Repeating, Shuffling, State, Position };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Literal {
    Value value;
};
struct TrackProperty {
    TrackField field;
};
struct PlayerProperty {
    PlayerField field;
};
struct Variable {
    std::string key;      // lower case: names ignore case
    std::string spelling; // as written, for messages
};
struct ListOf {
    std::vector<Expr> items;
};
enum class UnaryOp { Not, Negate };
struct Unary {
    UnaryOp op;
    ExprPtr operand;
};
enum class BinaryOp { Concat, Add, Subtract, Multiply, Divide, Equal, NotEqual, And, Or };
struct Binary {
    BinaryOp op;
    ExprPtr left;
    ExprPtr right;
};
struct Coercion {
    ExprPtr operand;
    ValueClass to;
};

struct Expr {
    std::variant<Literal, TrackProperty, PlayerProperty, Variable, ListOf, Unary, Binary, Coercion>
        node;
    SourceRange range;
    std::size_t depth = 1; // levels of nodes from here down; the parser bounds it
};

enum class Transport { PlayPause, Play, NextTrack, PreviousTrack };

struct TransportCommand {
    Transport command;
};
struct PlayTrack {
    Expr uri;
};
struct SetVariable {
    Variable target;
    Expr value;
};
// Only the writable player properties: position, shuffling, repeating.
struct SetProperty {
    PlayerField field;
    Expr value;
};
struct Evaluate {
    Expr value;
};

// One `tell application "NAME" to ...` line.
struct Statement {
    std::string application;
    std::variant<TransportCommand, PlayTrack, SetVariable, SetProperty, Evaluate> body;
    SourceRange range;
};

struct Script {
    std::vector<Statement> statements;
};

} // namespace lumabar::script
