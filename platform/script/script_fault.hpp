#pragma once

#include <cstddef>
#include <string>

namespace lumabar::script {

// Where in the script text something stands, in characters from its start.
struct SourceRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct SyntaxFault {
    std::string message;
    SourceRange range;
    int number = -2741; // the compiler's own; a resource it ran out of has its own number
};

// A run-time error. An application's errors name it ("Spotify got an error: ..."), the
// language's own (coercion, division) do not.
struct ExecutionFault {
    std::string message;
    int number = 0;
    SourceRange range;
    std::string application;
};

// The lines osascript writes to standard error, for example
// "0:5: syntax error: Expected expression but found end of script. (-2741)".
std::string syntax_error_line(const SyntaxFault& fault);
std::string execution_error_line(const ExecutionFault& fault);

} // namespace lumabar::script
