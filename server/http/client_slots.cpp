/*
 * Counts each client's open slots under one mutex: take() adds one, and the end of the Slot it
 * returns takes it off.
 */
#include "client_slots.hpp"

namespace lumabar::server {

ClientSlots::Slot::~Slot() {
    // Null after a move, so a moved-from Slot gives nothing back.
    if (!owner_) return;
    const std::lock_guard lock(owner_->mutex_);
    if (--owner_->open_[client_] <= 0) owner_->open_.erase(client_);
}

std::optional<ClientSlots::Slot> ClientSlots::take(const std::string& client) {
    const std::lock_guard lock(mutex_);
    int& open = open_[client];
    if (open >= per_client_) return std::nullopt;
    ++open;
    return Slot(*this, client);
}

} // namespace lumabar::server
