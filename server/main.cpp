// lumabar-server: the account and update service, started as `lumabar-server --config FILE`.
#include "app/server_app.hpp"

#include <curl/curl.h>
#include <signal.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

void log_line(const std::string& text) {
    std::fprintf(stderr, "lumabar-server: %s\n", text.c_str());
}

template <typename Clock> std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--config") {
        log_line("usage: lumabar-server --config FILE");
        return 2;
    }
    // sodium_init gives 1 when it has already run, so only a negative result is a failure. Both
    // libraries are set up while the process still has a single thread.
    if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        log_line("cannot initialise libsodium or libcurl");
        return 1;
    }
    // Blocked before any thread starts, so that only the waiting thread below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto config = lumabar::server::load_config(argv[2]);
    if (!config) {
        log_line(config.error().text);
        return 1;
    }
    // Wall-clock time goes first and monotonic time second. Both are functions of the same type,
    // so swapping them would still compile.
    auto app = lumabar::server::ServerApp::create(*config, now_ms<std::chrono::system_clock>,
                                                  now_ms<std::chrono::steady_clock>, log_line);
    if (!app) {
        log_line(app.error().text);
        return 1;
    }
    const auto port = (*app)->bind();
    if (!port) {
        log_line(port.error().text);
        return 1;
    }
    log_line("listening on " + config->listen_host + ":" + std::to_string(*port) +
             (config->login_set_up() ? "" : " (login not set up: no Spotify app credentials)"));

    // Started only after the last early return, since destroying a std::thread that was not joined
    // ends the process.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        (*app)->stop();
    });
    const bool served = (*app)->run();
    // Without a signal the thread would stay in sigwait and the join below would never return.
    // SIGTERM is blocked there too, so sigwait consumes it instead of the process dying from it.
    if (!served) {
        // Wakes the waiting thread when serving ended by itself.
        pthread_kill(stopper.native_handle(), SIGTERM);
    }
    // The thread uses app and stop_signals by reference, so it has to end before main returns.
    stopper.join();
    curl_global_cleanup();
    if (!served) {
        log_line("serving failed");
        return 1;
    }
    return 0;
}
