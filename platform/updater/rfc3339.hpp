#pragma once

#include <string_view>

namespace lumabar::updater {

// A date and time as RFC 3339 writes it: "2024-05-01T12:30:00Z", "2024-05-01T12:30:00.5+02:00".
// Checks the calendar too (no 31 April, 29 February only in leap years).
bool is_rfc3339(std::string_view text);

} // namespace lumabar::updater
