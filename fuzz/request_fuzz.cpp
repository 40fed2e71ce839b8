// Any page's message through the bridge: the request parser and every handler it reaches, on
// both the direct and the deferred road, against fake windows and a data folder of its own.
#include "app_config.hpp"
#include "fake_host.hpp"
#include "fake_runner.hpp"
#include "platform/bridge/bridge.hpp"
#include "scratch_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace lumabar;

namespace {

std::string data_folder() {
    return fuzz::scratch_folder().string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = data_folder();
    test::FakeApp app{{"main", "mini", "settings"}};
    test::FakeRunners runners;
    bridge::Bridge bridge(app, app_config(), folder, runners.lookup(), [] {});
    bridge.on_volume_step([](int, auto done) { done(0.5); });
    if (size == 0) return 0;
    // The first byte picks the sending window and the road.
    const char* labels[] = {"main", "mini", "settings"};
    auto& sender = app.at(labels[data[0] % 3]);
    const std::string message(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (data[0] & 4)
            bridge.handle(sender, message, [](Result<std::string>) {});
        else
            (void)bridge.handle(sender, message);
        for (auto& held : app.held_answers)
            held();
    } catch (const test::Exited&) {
    } catch (const test::Relaunched&) {
    }
    return 0;
}
