#pragma once

#include "fake_host.hpp"
#include "fake_runner.hpp"
#include "platform/bridge/bridge.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumabar::test {

using nlohmann::json;

// The player's record, changed by the test.
struct FakeFeed final : host::NowPlayingFeed {
    host::NowPlayingRecord record;
    std::function<void(const host::NowPlayingRecord&)> changed;

    const host::NowPlayingRecord& current() const override { return record; }
    void on_change(std::function<void(const host::NowPlayingRecord&)> f) override {
        changed = std::move(f);
    }
    void change(host::NowPlayingRecord next) {
        record = std::move(next);
        if (changed) changed(record);
    }
};

// A bridge over three fake windows, fake runners and a data folder of its own.
class BridgeTest : public ::testing::Test {
  protected:
    // Sends a raw message from the window labelled `from`: the reply parsed, or the refusal.
    Result<json> send(std::string_view from, std::string_view message);
    Result<json> call(std::string_view from, std::string_view cmd, json args = json::object());

    // Sends a message that must be refused and must change nothing; gives the refusal text.
    std::string refusal(std::string_view from, std::string_view message);
    std::string refusal(std::string_view from, std::string_view cmd, json args);

    // The pushes a window received, parsed.
    std::vector<json> pushes(std::string_view label);

    // Everything the host could have changed, one line each, to compare across a refusal.
    std::vector<std::string> state();

    std::filesystem::path file(std::string_view name) const { return folder / name; }

    TempDir root;
    std::filesystem::path folder = root.path() / "com.lumabar";
    FakeApp app{{"main", "mini", "settings"}};
    FakeRunners runners;
    int update_checks = 0;
    FakeFeed player;
    bridge::Bridge bridge{
        app, app_config(), folder.string(), runners.lookup(), [this] { ++update_checks; }, &player};

    BridgeTest() { std::filesystem::create_directory(folder); }
};

} // namespace lumabar::test
