// One instance per session, on a private session bus: the name is never handed to another
// program, and a start finds out when something that is not Lumabar holds it.
#include "platform/gtk/single_instance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace lumabar::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* id = "com.lumabar.Test";

// A connection of its own to the session bus, as another program on it would have.
struct OtherProgram {
    GDBusConnection* bus = nullptr;

    OtherProgram() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~OtherProgram() {
        if (bus) g_object_unref(bus);
    }
    // RequestName's answer: 1 primary owner, 2 queued, 3 exists, 4 already owner.
    guint32 request(const char* name, guint32 flags) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, flags), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        return answer;
    }
};

constexpr guint32 replace_existing = 2, do_not_queue = 4, exists = 3, primary_owner = 1;

void run_loop_until(const bool& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
}

struct Told {
    int exit_code = -1;
    std::string err;
};

// A later start in a process of its own, as the program's second start would be; the main loop
// runs meanwhile, so an instance in this process can answer it.
Told later_start(const char* name) {
    Told told;
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_PIPE, &error,
                                            LUMABAR_TELL_RUNNING, name, nullptr);
    if (!process) {
        told.err = error->message;
        g_error_free(error);
        return told;
    }
    struct Outcome {
        bool ended = false;
        std::string err;
    };
    auto outcome = std::make_shared<Outcome>();
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> held(
                static_cast<std::shared_ptr<Outcome>*>(data));
            gchar* err = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err,
                                                 nullptr);
            (*held)->err = err ? err : "";
            (*held)->ended = true;
            g_free(err);
        },
        new std::shared_ptr<Outcome>(outcome));
    run_loop_until(outcome->ended);
    if (outcome->ended && g_subprocess_get_if_exited(process))
        told.exit_code = g_subprocess_get_exit_status(process);
    told.err = outcome->err;
    g_object_unref(process);
    return told;
}

TEST(SingleInstance, NoOtherProgramCanTakeTheNameAndToggleStillReachesTheInstance) {
    bool toggled = false;
    auto running =
        SingleInstance::claim(id, false, SingleInstance::Ask::Show,
                              {.show = {}, .toggle = [&](const std::string&) { toggled = true; }});
    ASSERT_TRUE(running) << running.error().text;
    ASSERT_NE(*running, nullptr);

    OtherProgram other;
    ASSERT_NE(other.bus, nullptr);
    EXPECT_EQ(other.request(id, replace_existing | do_not_queue), exists);

    // A later start still reaches this one, not the other program.
    const Told told = later_start(id);
    EXPECT_EQ(told.exit_code, 0) << told.err;
    run_loop_until(toggled);
    EXPECT_TRUE(toggled);
}

TEST(SingleInstance, ANameHeldByAnotherProgramIsSaidAndNothingIsTold) {
    const char* held = "com.lumabar.Held";
    OtherProgram other;
    ASSERT_EQ(other.request(held, do_not_queue), primary_owner);

    for (auto ask : {SingleInstance::Ask::Show, SingleInstance::Ask::Toggle}) {
        auto claimed = SingleInstance::claim(held, false, ask, {});
        ASSERT_FALSE(claimed);
        EXPECT_EQ(claimed.error().text,
                  "com.lumabar.Held is held on the session bus by a program that is not Lumabar");
    }
    const Told told = later_start(held);
    EXPECT_EQ(told.exit_code, 2);
    EXPECT_EQ(told.err,
              "com.lumabar.Held is held on the session bus by a program that is not Lumabar\n");
}

// A relaunched instance waits for the one that started it to end, then owns the name.
TEST(SingleInstance, ARelaunchedInstanceWaitsForTheNameToBeFree) {
    const char* relaunched = "com.lumabar.Relaunched";
    OtherProgram ending;
    ASSERT_EQ(ending.request(relaunched, do_not_queue), primary_owner);
    EXPECT_FALSE(SingleInstance::wait_until_free(relaunched, 100ms));

    std::thread ends([&] {
        std::this_thread::sleep_for(300ms);
        g_dbus_connection_close_sync(ending.bus, nullptr, nullptr);
    });
    auto claimed = SingleInstance::claim(relaunched, true, SingleInstance::Ask::Show, {});
    ends.join();
    ASSERT_TRUE(claimed) << claimed.error().text;
    EXPECT_NE(*claimed, nullptr);
}

} // namespace
} // namespace lumabar::gtk
