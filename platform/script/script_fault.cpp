/*
 * Formats faults as single lines made of the character range, the kind of error, the message and
 * the number in parentheses.
 */
#include "platform/script/script_fault.hpp"

namespace lumabar::script {
namespace {

std::string where(SourceRange range) {
    return std::to_string(range.begin) + ":" + std::to_string(range.end) + ": ";
}

} // namespace

std::string syntax_error_line(const SyntaxFault& fault) {
    return where(fault.range) + "syntax error: " + fault.message + " (" +
           std::to_string(fault.number) + ")";
}

// Range 5 to 9, application "Spotify", message "No." and number -1 give "5:9: execution error:
// Spotify got an error: No. (-1)".
std::string execution_error_line(const ExecutionFault& fault) {
    std::string line = where(fault.range) + "execution error: ";
    if (!fault.application.empty()) line += fault.application + " got an error: ";
    return line + fault.message + " (" + std::to_string(fault.number) + ")";
}

} // namespace lumabar::script
