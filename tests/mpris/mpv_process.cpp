/*
 * Runs a real mpv with its MPRIS plugin as a child process. mpv_mpris_plugin() finds the plugin's
 * path, which the constructor takes along with the files to play. The destructor goes through
 * stop(), which turns the main loop until the child's exit is reported, so other sources on that
 * loop may run meanwhile.
 */
#include "tests/mpris/mpv_process.hpp"

#include "tests/support/run_loop.hpp"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace lumabar::mpris::testing {

std::optional<std::string> mpv_mpris_plugin() {
    gchar* mpv = g_find_program_in_path("mpv");
    if (!mpv) return std::nullopt;
    g_free(mpv);
    gchar* listing = nullptr;
    gint status = 0;
    const char* argv[] = {"dpkg", "-L", "mpv-mpris", nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &listing, nullptr, &status, nullptr))
        return std::nullopt;
    // dpkg -L prints one path a line; a package that is not installed lists none, which ends in
    // the empty result below.
    std::istringstream lines(listing ? listing : "");
    g_free(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.ends_with("/mpris.so") && std::filesystem::is_regular_file(line)) return line;
    return std::nullopt;
}

MpvProcess::MpvProcess(const std::string& plugin, const std::vector<std::string>& files) {
    std::vector<std::string> args{
        "mpv",       "--no-config",        "--no-terminal",     "--idle=no",         "--vo=null",
        "--ao=null", "--loop-playlist=no", "--load-scripts=no", "--script=" + plugin};
    args.insert(args.end(), files.begin(), files.end());
    // These pointers reach into the strings of args, so args must be complete before they are
    // taken and live until the process is started.
    std::vector<const gchar*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv.data(),
                                 static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                 &error);
    if (!process_) {
        const std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start mpv: " + text);
    }
}

MpvProcess::~MpvProcess() {
    stop();
}

void MpvProcess::stop() {
    if (!process_) return;
    // GSubprocess signals its own child by pid; it has not been reaped, so the pid is still ours.
    g_subprocess_send_signal(process_, SIGTERM);
    // The flag outlives this call should the child never be reaped.
    auto ended = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process_, nullptr,
        [](GObject*, GAsyncResult*, gpointer box) {
            std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(box));
            **flag = true;
        },
        new std::shared_ptr<bool>(ended));
    // Five seconds for mpv to end by itself after SIGTERM, then a forced exit and as long again,
    // so the wait is about ten seconds at most.
    if (!lumabar::testing::iterate_until([&] { return *ended; }, std::chrono::seconds(5))) {
        g_subprocess_force_exit(process_);
        lumabar::testing::iterate_until([&] { return *ended; }, std::chrono::seconds(5));
    }
    g_object_unref(process_);
    // Makes a second stop(), such as the destructor's after a call by hand, return at once.
    process_ = nullptr;
}

} // namespace lumabar::mpris::testing
