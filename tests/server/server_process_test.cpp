// lumabar-server as a process: what it says when it cannot start, and a clean run.
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace lumabar::test {
namespace {

struct ServerRun {
    pid_t pid = -1;
    std::filesystem::path err;
};

ServerRun start(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    ServerRun run{.pid = -1, .err = folder / "stderr.txt"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> all{LUMABAR_SERVER_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ServerProcess, AStartThatCannotWorkStopsWithOneClearLine) {
    TempDir dir;
    std::ofstream(dir.path() / "broken.json") << R"({"listen": )";
    std::ofstream(dir.path() / "no-secret.json")
        << R"({"client_id": "abc", "client_secret_file": "missing-secret"})";
    std::ofstream(dir.path() / "no-database.json")
        << R"({"database": "postgresql://lumabar@127.0.0.1:1/lumabar"})";
    std::ofstream(dir.path() / "bad-key.json") << R"({"key_file": "short.key"})";
    std::ofstream(dir.path() / "short.key") << "short";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{}, 2, "usage: lumabar-server --config FILE"},
        {{"--config"}, 2, "usage: lumabar-server --config FILE"},
        {{"--config", (dir.path() / "absent.json").string()}, 1, "No such file or directory"},
        {{"--config", (dir.path() / "broken.json").string()}, 1, "not one JSON object"},
        {{"--config", (dir.path() / "no-secret.json").string()},
         1,
         "the client secret cannot be read"},
        {{"--config", (dir.path() / "no-database.json").string()},
         1,
         "cannot connect to PostgreSQL"},
        {{"--config", (dir.path() / "bad-key.json").string()}, 1, "must hold exactly 32 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ServerRun run = start(c.args, dir.path());
        EXPECT_EQ(wait_for_exit(run.pid), c.status);
        const std::string err = read(run.err);
        EXPECT_TRUE(err.starts_with("lumabar-server: ")) << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(ServerProcess, AFirstStartMakesPrivateFilesServesAndStopsOnTerm) {
    TempDir dir;
    const auto state = dir.path() / "state";
    std::filesystem::create_directory(state);
    std::ofstream(state / "config.json") << R"({"listen": "127.0.0.1:0"})";
    const ServerRun run = start({"--config", (state / "config.json").string()}, dir.path());

    std::smatch port;
    std::string err;
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+) \\(login not set up");
    for (int i = 0; i < 200 && !std::regex_search(err, port, listening); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = read(run.err);
    }
    ASSERT_FALSE(port.empty()) << err;
    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    const auto answer =
        client.Post("/create_lumabar_user", R"({"hash":"AB12CD"})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    for (const char* name : {"token.key", "accounts.db"}) {
        struct stat info;
        ASSERT_EQ(::stat((state / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0077, 0u) << name << " is for its owner only";
    }

    // A second server on the same port is refused, not let in beside the first.
    std::ofstream(dir.path() / "same-port.json")
        << R"({"listen": "127.0.0.1:)" << port[1] << R"(", "database": "other.db"})";
    const ServerRun second =
        start({"--config", (dir.path() / "same-port.json").string()}, dir.path() / "state");
    EXPECT_EQ(wait_for_exit(second.pid), 1);
    EXPECT_NE(read(second.err).find("cannot listen on 127.0.0.1:" + port[1].str()),
              std::string::npos)
        << read(second.err);

    ::kill(run.pid, SIGTERM);
    EXPECT_EQ(wait_for_exit(run.pid), 0);
}

} // namespace
} // namespace lumabar::test
