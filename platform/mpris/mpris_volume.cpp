/*
 * Changes a player's volume in three steps: read its properties, work out the new volume, write it
 * back. step_volume does this once, as a chain of asynchronous calls in which a failure at any
 * point answers with nothing. VolumeSteps puts a queue in front of it, so that of the steps asked
 * through one object only one batch is under way at a time. Its State is shared with the running
 * batch through a weak pointer.
 */
#include "platform/mpris/mpris_volume.hpp"

#include "platform/mpris/mpris_names.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumabar::mpris {
namespace {

using Done = std::function<void(std::optional<double>)>;

} // namespace

// Works in whole percents so that repeated steps do not gather rounding errors. 0.37 up one step
// is 37 + 5 = 42, so 0.42; 0.98 gives 103, capped to 1.0. From 1.3, a step up stays at 1.3 (135
// capped to 130) and a step down gives 1.25.
double stepped_volume(double volume, int steps) {
    const double now = std::round(std::max(volume, 0.0) * 100);
    double next = now + 5.0 * steps;
    // mpv and VLC go beyond 100 %: from there a step down starts where it is, and no step up
    // takes it past 100 % (nor lowers it).
    if (steps > 0) next = std::min(next, std::max(now, 100.0));
    return std::max(next, 0.0) / 100;
}

void step_volume(const std::shared_ptr<SessionBus>& bus, const std::string& bus_name, int steps,
                 Done done) {
    bus->connect([bus_name, steps, done = std::move(done)](GDBusConnection* connection) mutable {
        if (!connection) return done(std::nullopt);
        // Held for the second call: the bus may close and open another in between.
        auto* held = G_DBUS_CONNECTION(g_object_ref(connection));
        call_method(
            connection, bus_name.c_str(), mpris_object_path, dbus_properties_interface, "GetAll",
            g_variant_new("(s)", mpris_player_interface), G_VARIANT_TYPE("(a{sv})"),
            [held, bus_name, steps, done = std::move(done)](GVariant* reply) {
                // Takes over the reference added above and drops it when this callback returns,
                // after the second call has been issued.
                std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> owner(held,
                                                                                  g_object_unref);
                if (!reply) return done(std::nullopt);
                GVariant* properties = g_variant_get_child_value(reply, 0);
                gboolean can_control = FALSE;
                double volume = 0;
                // The lookups fail on a missing key or another type, so the initial FALSE and 0
                // are not mistaken for the player's own values.
                const bool readable =
                    g_variant_lookup(properties, "CanControl", "b", &can_control) &&
                    g_variant_lookup(properties, "Volume", "d", &volume) && std::isfinite(volume);
                g_variant_unref(properties);
                if (!readable || !can_control) return done(std::nullopt);
                const double next = stepped_volume(volume, steps);
                // Already at the limit, such as 1.0 stepped up: nothing is written, yet it counts
                // as success.
                if (next == volume) return done(next);
                call_method(held, bus_name.c_str(), mpris_object_path, dbus_properties_interface,
                            "Set",
                            g_variant_new("(ssv)", mpris_player_interface, "Volume",
                                          g_variant_new_double(next)),
                            nullptr, [next, done](GVariant* set) {
                                // Reports the volume asked for; it is not read back from the
                                // player.
                                done(set ? std::optional(next) : std::nullopt);
                            });
            });
    });
}

struct VolumeSteps::State : std::enable_shared_from_this<State> {
    std::shared_ptr<SessionBus> bus;
    bool busy = false;
    std::string bus_name; // of the steps waiting
    // A signed sum, so a step up and a step down cancel out.
    int waiting = 0;
    std::vector<Done> askers;

    // Starts one batch with all that is waiting. The queue is emptied before step_volume runs, so
    // steps asked from then on belong to the next batch. Three single steps up that waited go out
    // as one change of 15 %.
    void next() {
        if (askers.empty()) return;
        busy = true;
        const int steps = waiting;
        auto answered = std::move(askers);
        waiting = 0;
        // A moved-from vector has no promised content, so it is emptied explicitly.
        askers.clear();
        step_volume(bus, bus_name, steps,
                    [weak = weak_from_this(),
                     answered = std::move(answered)](std::optional<double> volume) {
                        // Answered while busy is still set: a step asked from inside one of these
                        // callbacks only queues, and the next() below picks it up.
                        for (const auto& done : answered)
                            done(volume);
                        // The askers of this batch are answered even if the State is gone; only
                        // the follow-up needs it alive.
                        if (auto self = weak.lock()) {
                            self->busy = false;
                            self->next();
                        }
                    });
    }
};

VolumeSteps::VolumeSteps(std::shared_ptr<SessionBus> bus) : state_(std::make_shared<State>()) {
    state_->bus = std::move(bus);
}

void VolumeSteps::step(const std::string& bus_name, int steps, Done done) {
    // Steps for another player than those waiting start afresh.
    if (state_->bus_name != bus_name) state_->waiting = 0;
    state_->bus_name = bus_name;
    state_->waiting += steps;
    state_->askers.push_back(std::move(done));
    if (!state_->busy) state_->next();
}

} // namespace lumabar::mpris
