#pragma once

#include "platform/script/script_ast.hpp"

#include <expected>
#include <string_view>

namespace lumabar::script {

// Parses the forms the widget sends: one `tell application "NAME" to ...` per line, each a
// player command, a `set`, or an expression over the player's properties. A script over 256 KiB
// fails whole ("Internal table overflow.").
std::expected<Script, SyntaxFault> parse_script(std::string_view text);

} // namespace lumabar::script
