// How long one script at the engine's limits holds the host's main loop: the longest and the
// most costly scripts a page could send, each run against a player in memory that answers at
// once, so all of the time is the engine's.
#include "tests/script/fake_media_player.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace lumabar;
using namespace lumabar::script;
using script::testing::repeated;

namespace {

constexpr int runs = 5;
constexpr std::size_t max_script = 256 * 1024;

const std::string tell = "tell application \"a\" to ";

// As many copies of `line` as fit after `head` in the largest script accepted.
std::string filled(const std::string& head, const std::string& line) {
    return head + repeated(line, static_cast<int>((max_script - head.size()) / line.size()));
}

struct Case {
    const char* name;
    std::string script;
};

} // namespace

int main() {
    const std::string list_doubled =
        tell + "set x to {1}\n" + repeated(tell + "set x to x & x\n", 19);
    const std::string text_doubled =
        tell + "set x to \"0123456789\"\n" + repeated(tell + "set x to x & x\n", 20);
    const std::vector<Case> cases{
        {"lines that finish at once", filled("", tell + "set n to 1\n")},
        {"reads and commands answered at once", filled("", tell + "shuffling\n" + tell + "play\n")},
        {"a list nested 200 deep", tell + "set x to 1\n" + repeated(tell + "set x to {x}\n", 200)},
        {"a list nested one level too deep",
         tell + "set x to 1\n" + repeated(tell + "set x to {x}\n", 201)},
        {"a list doubled until out of memory", filled(list_doubled, tell + "set x to x & x\n")},
        {"a large list read over and over", filled(list_doubled, tell + "x\n")},
        {"a large list kept in many variables", filled(list_doubled, tell + "set y to {x, x}\n")},
        {"large text copied over and over", filled(text_doubled, tell + "set y to x\n")},
        {"a list literal of 80000 items", tell + "{" + repeated("1,", 80000) + "1}"},
    };

    std::printf("one script at the limits, wall time holding the loop (min / max of %d runs):\n",
                runs);
    for (const auto& c : cases) {
        std::vector<double> ms;
        ScriptOutcome outcome;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            outcome = script::testing::run_now(
                c.script, std::make_shared<script::testing::FakeMediaPlayer>());
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
        // The error without its place in the script.
        const std::string said =
            outcome.err.empty() ? "ran" : outcome.err.front().substr(outcome.err.front().find(' '));
        std::printf("  %-38s %7.1f / %7.1f ms  %4zu KiB  %s\n", c.name, *low, *high,
                    c.script.size() / 1024, said.c_str());
    }
    return 0;
}
