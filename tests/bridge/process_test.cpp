#include "bridge_fixture.hpp"

#include <climits>

namespace lumabar::test {
namespace {

TEST_F(BridgeTest, ExitEndsWithTheGivenCodeClampedToAnInt) {
    const struct {
        json code;
        int exit;
    } cases[] = {
        {0, 0},
        {3, 3},
        {-1, -1},
        {std::int64_t{1} << 40, INT_MAX},
        {-(std::int64_t{1} << 40), INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.dump());
        try {
            (void)call("settings", "process.exit", {{"code", c.code}});
            ADD_FAILURE() << "process.exit returned";
        } catch (const Exited& exited) {
            EXPECT_EQ(exited.code, c.exit);
        }
    }
}

TEST_F(BridgeTest, RelaunchDoesNotReturn) {
    EXPECT_THROW((void)call("settings", "process.relaunch"), Relaunched);
}

TEST_F(BridgeTest, AFailedRelaunchIsRefusedAndTheProgramGoesOn) {
    app.relaunch_failure = "cannot start a new instance: no memory";
    EXPECT_EQ(refusal("settings", "process.relaunch", json::object()),
              "cannot start a new instance: no memory");
}

TEST_F(BridgeTest, AppNameAndVersion) {
    EXPECT_EQ(call("main", "app.name").value_or(nullptr), "Lumabar");
    EXPECT_EQ(call("settings", "app.version").value_or(nullptr), "0.1.3");
}

} // namespace
} // namespace lumabar::test
