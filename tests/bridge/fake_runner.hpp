#pragma once

#include "platform/bridge/bridge.hpp"
#include "platform/host/command_runner.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::test {

// Keeps each started command's events so that the test fires them later, as the main loop would.
class FakeRunner final : public host::CommandRunner {
  public:
    struct Run {
        std::vector<std::string> args;
        host::CommandEvents events;
    };

    Result<void> start(const std::vector<std::string>& args, host::CommandEvents events) override {
        attempts.push_back(args);
        if (start_error) return fail(*start_error);
        runs.push_back({args, std::move(events)});
        return {};
    }

    std::vector<std::vector<std::string>> attempts; // every start, failed ones included
    std::vector<Run> runs;                          // the started ones
    std::optional<std::string> start_error;
};

// One fake runner per program name; remembers every program the bridge asked for.
class FakeRunners {
  public:
    bridge::RunnerLookup lookup() {
        return [this](std::string_view program) -> host::CommandRunner& {
            asked.emplace_back(program);
            return runners[std::string(program)];
        };
    }

    std::vector<std::string> asked;
    std::map<std::string, FakeRunner, std::less<>> runners;
};

} // namespace lumabar::test
