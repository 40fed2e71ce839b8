#pragma once

#include <string>

namespace lumabar {

// A new install hash: six characters from A-Z and 0-9, drawn from the system's secure source.
std::string generate_random_string();

} // namespace lumabar
