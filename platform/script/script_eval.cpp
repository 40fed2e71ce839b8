/*
 * Evaluates one statement by walking its expression tree, and returns a value or an action for the
 * player without contacting the player itself. A null reading means that the player has not been
 * read yet: the first node that needs it stops the walk with NeedsPlayer, and the caller can
 * evaluate again with a reading. Other failures stop it with an ExecutionFault that carries the
 * source range to blame. Each Evaluator serves a single statement, while the variables and the
 * work allowance it refers to belong to the run and outlive it.
 */
#include "platform/script/script_eval.hpp"

namespace lumabar::script {
namespace {

std::string track_field_name(TrackField f) {
    switch (f) {
    case TrackField::Artist:
        return "artist";
    case TrackField::ArtworkUrl:
        return "artwork url";
    case TrackField::Id:
        return "id";
    case TrackField::Name:
        return "name";
    case TrackField::Duration:
        return "duration";
    }
    // Reached only by a value outside the enumeration; the switch handles every named field.
    return "name";
}

std::string player_field_name(PlayerField f) {
    switch (f) {
    case PlayerField::Repeating:
        return "repeating";
    case PlayerField::Shuffling:
        return "shuffling";
    case PlayerField::State:
        return "player state";
    case PlayerField::Position:
        return "player position";
    }
    return "player state";
}

std::string transport_name(Transport t) {
    switch (t) {
    case Transport::PlayPause:
        return "playpause";
    case Transport::Play:
        return "play";
    case Transport::NextTrack:
        return "next track";
    case Transport::PreviousTrack:
        return "previous track";
    }
    return "play";
}

using Evaluated = std::expected<Value, Stop>;

// Keeps references and a borrowed pointer, so it must not outlive the statement, the reading or
// the run state it was built from.
class Evaluator {
  public:
    Evaluator(const std::string& application, const PlayerSnapshot* reading, const Variables& vars,
              WorkAllowance& allowance)
        : application_(application), reading_(reading), vars_(vars), allowance_(allowance) {}

    // Every node's value passes through here and is charged, not just the final one: {1, 2} is
    // charged three times, for each number and for the list. An operand skipped by a short circuit
    // costs nothing. When the allowance runs out, the fault points at the node whose value
    // exceeded it.
    Evaluated eval(const Expr& e) {
        auto v = std::visit([&](const auto& node) { return eval_node(node, e.range); }, e.node);
        if (!v) return v;
        if (auto ok = allowance_.spend(*v); !ok) return language_fault(ok.error(), e.range);
        return v;
    }

    // Leaves the application empty, which keeps "got an error" out of the printed line.
    std::unexpected<Stop> language_fault(const ValueFault& f, SourceRange range) const {
        return std::unexpected(Stop{ExecutionFault{f.message, f.number, range, {}}});
    }
    // Names the application, so that the printed line attributes the error to it.
    std::unexpected<Stop> player_fault(std::string message, int number, SourceRange range) const {
        return std::unexpected(
            Stop{ExecutionFault{std::move(message), number, range, application_}});
    }
    // Adds the source range to a failure from the value helpers, which know nothing of positions
    // in the script.
    template <typename T> Evaluated lift(const ValueResult<T>& r, SourceRange range) const {
        if (!r) return language_fault(r.error(), range);
        return Value{*r};
    }

  private:
    Evaluated eval_node(const Literal& n, SourceRange) { return n.value; }

    Evaluated eval_node(const TrackProperty& n, SourceRange range) {
        // Built before the checks because both the request for a reading and the fault quote it.
        const auto what = track_field_name(n.field) + " of current track";
        if (!reading_) return std::unexpected(Stop{NeedsPlayer{range, what}});
        // A reading without a track is a final error, unlike a missing reading, which asks for a
        // retry.
        if (!reading_->track) return player_fault("Can't get " + what + ".", -1728, range);
        const auto& t = *reading_->track;
        switch (n.field) {
        case TrackField::Artist:
            return Value{t.artist};
        case TrackField::ArtworkUrl:
            return Value{t.artwork_url};
        case TrackField::Id:
            return Value{t.id};
        case TrackField::Name:
            return Value{t.name};
        case TrackField::Duration:
            return number(t.duration_ms);
        }
        return Value{t.name};
    }

    Evaluated eval_node(const PlayerProperty& n, SourceRange range) {
        const auto what = player_field_name(n.field);
        if (!reading_) return std::unexpected(Stop{NeedsPlayer{range, what}});
        const auto missing = [&] { return player_fault("Can't get " + what + ".", -1728, range); };
        switch (n.field) {
        case PlayerField::Repeating:
            // This tests whether the property was reported, not its value: a reported false is
            // returned as false, and only an absent one is a fault.
            if (!reading_->repeating) return missing();
            return Value{*reading_->repeating};
        case PlayerField::Shuffling:
            if (!reading_->shuffling) return missing();
            return Value{*reading_->shuffling};
        case PlayerField::State:
            if (!reading_->state) return missing();
            return Value{*reading_->state};
        case PlayerField::Position:
            // Has no missing case, because the snapshot holds a plain number here and not an
            // optional.
            return number(reading_->position_seconds);
        }
        return missing();
    }

    Evaluated eval_node(const Variable& n, SourceRange range) {
        // The lookup uses the lower-case key, while the message below repeats the name as the
        // script wrote it.
        const auto found = vars_.find(n.key);
        if (found == vars_.end())
            return language_fault({"The variable " + n.spelling + " is not defined.", -2753},
                                  range);
        return found->second;
    }

    Evaluated eval_node(const ListOf& n, SourceRange range) {
        ListBuilder items;
        for (const auto& item : n.items) {
            auto v = eval(item);
            if (!v) return v;
            // A refused item is blamed on the whole list, whereas a fault inside an item keeps
            // that item's own range.
            if (auto ok = items.add(std::move(*v)); !ok) return language_fault(ok.error(), range);
        }
        return std::move(items).finish();
    }

    Evaluated eval_node(const Unary& n, SourceRange range) {
        auto v = eval(*n.operand);
        if (!v) return v;
        if (n.op == UnaryOp::Negate) return lift(negate(*v), range);
        const auto b = truth(*v);
        // A value that is no boolean is blamed on the whole "not" expression here; "and" and "or"
        // blame the operand instead.
        if (!b) return language_fault(b.error(), range);
        return Value{!*b};
    }

    Evaluated eval_node(const Binary& n, SourceRange range) {
        // The left side goes first for every operator, so when both sides would fail, the left
        // one's fault is reported.
        auto left = eval(*n.left);
        if (!left) return left;
        if (n.op == BinaryOp::And || n.op == BinaryOp::Or) {
            const auto l = truth(*left);
            if (!l) return language_fault(l.error(), n.left->range);
            // Short-circuit: the right side is not evaluated once the left decides.
            if (*l == (n.op == BinaryOp::Or)) return Value{*l};
            auto right = eval(*n.right);
            if (!right) return right;
            return lift(truth(*right), n.right->range);
        }
        auto right = eval(*n.right);
        if (!right) return right;
        switch (n.op) {
        case BinaryOp::Concat:
            return lift(concatenate(*left, *right), range);
        case BinaryOp::Add:
            return lift(arithmetic(Arithmetic::Add, *left, *right), range);
        case BinaryOp::Subtract:
            return lift(arithmetic(Arithmetic::Subtract, *left, *right), range);
        case BinaryOp::Multiply:
            return lift(arithmetic(Arithmetic::Multiply, *left, *right), range);
        case BinaryOp::Divide:
            return lift(arithmetic(Arithmetic::Divide, *left, *right), range);
        case BinaryOp::Equal:
            return Value{equal(*left, *right)};
        case BinaryOp::NotEqual:
            return Value{!equal(*left, *right)};
        // These two have returned above; they are listed so that the switch names every operator.
        case BinaryOp::And:
        case BinaryOp::Or:
            break;
        }
        return Value{false};
    }

    Evaluated eval_node(const Coercion& n, SourceRange range) {
        auto v = eval(*n.operand);
        if (!v) return v;
        return lift(coerce(*v, n.to), range);
    }

    const std::string& application_;
    const PlayerSnapshot* reading_;
    const Variables& vars_;
    WorkAllowance& allowance_;
};

using Outcome = std::expected<StatementOutcome, Stop>;

// Pairs an action with the error to report should the player refuse it, prepared now because the
// evaluated value is no longer at hand by then. Such a statement has no result value.
Outcome refusable(PlayerAction action, std::string refusal, int number) {
    return StatementOutcome{std::nullopt, std::move(action), std::move(refusal), number};
}

// Evaluates the new value, checks its type and builds the action. A wrong type is the language's
// error on the value's range; a property that can't be set is the player's error on the whole
// statement.
Outcome set_property(const SetProperty& s, SourceRange range, const PlayerSnapshot* reading,
                     Evaluator& ev) {
    const auto what = player_field_name(s.field);
    // Seeking names the current track, so the player is read even for a constant position.
    if (s.field == PlayerField::Position && !reading)
        return std::unexpected(Stop{NeedsPlayer{range, what}});
    auto v = ev.eval(s.value);
    if (!v) return std::unexpected(v.error());
    // Quotes the value as evaluated, before it is converted to a number or a boolean.
    const auto refusal = "Can't set " + what + " to " + source_text(*v) + ".";
    if (s.field == PlayerField::Position) {
        const auto seconds = real_of(*v);
        if (!seconds) return ev.language_fault(seconds.error(), s.value.range);
        // The reading is known to be present here, thanks to the first check. Without a current
        // track there is nothing to seek in, so no action is made.
        if (!reading->track) return ev.player_fault(refusal, -10006, range);
        // Carries the position read as well: with 40 read and 70 wanted, a player without a track
        // path can work out a relative step of 30.
        return refusable(
            SeekAction{*seconds, reading->track->object_path, reading->position_seconds}, refusal,
            -10006);
    }
    const auto on = truth(*v);
    if (!on) return ev.language_fault(on.error(), s.value.range);
    if (s.field == PlayerField::Shuffling)
        return refusable(SetShufflingAction{*on}, refusal, -10006);
    if (s.field == PlayerField::Repeating)
        return refusable(SetRepeatingAction{*on}, refusal, -10006);
    return ev.player_fault(refusal, -10006, range);
}

} // namespace

std::expected<StatementOutcome, Stop> evaluate(const Statement& statement,
                                               const PlayerSnapshot* reading, RunState& run) {
    Evaluator ev(statement.application, reading, run.variables, run.allowance);
    const auto range = statement.range;
    return std::visit(
        [&](const auto& body) -> Outcome {
            using T = std::decay_t<decltype(body)>;
            // Transport commands evaluate nothing, so they need neither a reading nor any
            // allowance.
            if constexpr (std::is_same_v<T, TransportCommand>) {
                return refusable(TransportAction{body.command},
                                 "Can't continue " + transport_name(body.command) + ".", -1708);
            } else if constexpr (std::is_same_v<T, PlayTrack>) {
                auto uri = ev.eval(body.uri);
                if (!uri) return std::unexpected(uri.error());
                // The conversion to text has to succeed before std::get, which throws if the value
                // holds another type.
                const auto text = coerce(*uri, ValueClass::Text);
                if (!text) return ev.language_fault(text.error(), body.uri.range);
                return refusable(OpenTrackAction{std::get<std::string>(text->data)},
                                 "Can't continue play track.", -1708);
            } else if constexpr (std::is_same_v<T, SetVariable>) {
                auto v = ev.eval(body.value);
                if (!v) return std::unexpected(v.error());
                // Assigned only after the whole value is known, so with x at 2, "set x to x + 1"
                // reads 2 and stores 3, and a failed evaluation leaves x alone. It must copy,
                // because the next line moves the value into the outcome.
                run.variables[body.target.key] = *v;
                return StatementOutcome{std::move(*v), std::nullopt, {}, 0};
            } else if constexpr (std::is_same_v<T, SetProperty>) {
                return set_property(body, range, reading, ev);
            } else {
                // Only Evaluate is left for this branch: its value becomes the result and no
                // variable changes.
                auto v = ev.eval(body.value);
                if (!v) return std::unexpected(v.error());
                return StatementOutcome{std::move(*v), std::nullopt, {}, 0};
            }
        },
        statement.body);
}

} // namespace lumabar::script
