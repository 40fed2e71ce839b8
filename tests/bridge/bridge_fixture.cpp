#include "bridge_fixture.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace lumabar::test {

Result<json> BridgeTest::send(std::string_view from, std::string_view message) {
    auto reply = bridge.handle(app.at(from), message);
    if (!reply) return std::unexpected(reply.error());
    return json::parse(*reply);
}

Result<json> BridgeTest::call(std::string_view from, std::string_view cmd, json args) {
    return send(from, json{{"cmd", cmd}, {"args", std::move(args)}}.dump());
}

std::string BridgeTest::refusal(std::string_view from, std::string_view message) {
    const auto before = state();
    auto reply = bridge.handle(app.at(from), message);
    EXPECT_EQ(state(), before);
    if (reply) {
        ADD_FAILURE() << "accepted, replied " << *reply;
        return {};
    }
    return reply.error().text;
}

std::string BridgeTest::refusal(std::string_view from, std::string_view cmd, json args) {
    return refusal(from, json{{"cmd", cmd}, {"args", std::move(args)}}.dump());
}

std::vector<json> BridgeTest::pushes(std::string_view label) {
    std::vector<json> parsed;
    for (const auto& message : app.at(label).pushes)
        parsed.push_back(json::parse(message));
    return parsed;
}

std::vector<std::string> BridgeTest::state() {
    std::vector<std::string> lines;
    for (const auto* label : {"main", "mini", "settings"}) {
        for (const auto& call : app.at(label).calls)
            lines.push_back(label + (" " + call));
        for (const auto& push : app.at(label).pushes)
            lines.push_back(label + (" <- " + push));
    }
    for (const auto& call : app.calls)
        lines.push_back("app " + call);
    for (const auto& program : runners.asked)
        lines.push_back("runner for " + program);
    lines.push_back("update checks " + std::to_string(update_checks));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
        std::ostringstream line;
        line << std::filesystem::relative(entry.path(), root.path()).string() << " mode "
             << std::oct << static_cast<unsigned>(entry.status().permissions());
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            line << " " << std::string(std::istreambuf_iterator<char>(in), {});
        }
        lines.push_back(line.str());
    }
    return lines;
}

} // namespace lumabar::test
