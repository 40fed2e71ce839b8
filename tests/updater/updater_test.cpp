/*
 * Drives the Updater through whole runs with fakes for the network, the dialogs and the task
 * queue, while real files and signatures in temporary folders back the install step. A run goes
 * from start() or check() through the manifest request, a question, the download and the
 * replacement of the executable to a restart question. Nothing advances by itself: drain() runs
 * queued work and answer() stands for the user's click, so a test alternates the two. The outcome
 * is read from the recorded requests and questions, the error stream and the install folder.
 */
#include "minisign_keys.hpp"
#include "platform/host/file_io.hpp"
#include "platform/updater/install.hpp"
#include "platform/updater/updater.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <map>
#include <sstream>

namespace lumabar::updater {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The fixture's endpoint with target linux and version 0.1.3 filled in. A request that names
// another version gets a 404 from FakeHttp unless the test adds an entry for it.
constexpr const char* check_url = "http://updates.test/lumabar/updates/linux/0.1.3";
constexpr const char* release_url = "http://updates.test/lumabar/releases/lumabar-0.2.0";

// Answers from two maps keyed by URL and logs each call before the lookup, so failed requests
// count too. An entry can hold an error instead of a value, which imitates a lost connection
// rather than a bad status.
class FakeHttp final : public HttpClient {
  public:
    std::map<std::string, Result<HttpAnswer>> answers;
    std::map<std::string, Result<std::string>> files;
    std::vector<std::string> gets, downloads;

    Result<HttpAnswer> get(const std::string& url) override {
        gets.push_back(url);
        auto found = answers.find(url);
        return found == answers.end() ? HttpAnswer{404, "not found"} : found->second;
    }
    Result<void> download(const std::string& url, int fd) override {
        downloads.push_back(url);
        auto found = files.find(url);
        // An unknown URL or an entry holding an error returns before anything is written to fd.
        if (found == files.end()) return fail("status 404");
        if (!found->second) return std::unexpected(found->second.error());
        return write_all(fd, *found->second, "download");
    }
};

// asked keeps the questions shown until a test clears it, while open holds the callbacks still
// waiting for an answer. Clearing asked therefore closes no dialog.
class FakeDialogs final : public Dialogs {
  public:
    std::vector<Question> asked;
    std::deque<std::function<void(bool)>> open;

    void ask(const Question& question, std::function<void(bool)> answer) override {
        asked.push_back(question);
        open.push_back(std::move(answer));
    }
    void answer(bool yes) {
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_FALSE(open.empty()) << "no dialog is open";
        // The callback is moved out and popped before it runs, because it may open the next dialog
        // through ask() and so change the same queue.
        auto callback = std::move(open.front());
        open.pop_front();
        callback(yes);
    }
};

// The main loop and the worker, run one after the other when the test says so.
class FakeTasks final : public Tasks {
  public:
    std::deque<std::function<void()>> queue;

    void post(std::function<void()> task) override { queue.push_back(std::move(task)); }
    void run_in_background(std::function<Continuation()> work) override {
        // Work and its continuation take two turns: the queued lambda calls work() and posts what
        // it returns at the back, behind tasks queued in the meantime.
        queue.push_back([this, work = std::move(work)] { post(work()); });
    }
    void drain() {
        // A task may queue further tasks, so the queue is tested again after each one. One drain()
        // thus carries a check from the request to the question, where the run waits for answer().
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }
};

// The platform key joins the target linux and the arch x86_64 that make_updater() sets.
nlohmann::json manifest(const std::string& version, const std::string& signature) {
    return {{"version", version},
            {"notes", "Faster search.\nFewer bugs."},
            {"pub_date", "2024-05-01T12:30:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", release_url}, {"signature", signature}}}}}};
}

class UpdaterTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: keys and executable need the
    // folders, and updater is destroyed before the fakes it was given. Keys and signed files stay
    // in keys_dir, so install_folder() shows only the executable and what an install leaves beside
    // it.
    test::TempDir keys_dir, install_dir;
    test::MinisignKeys keys{keys_dir.path()};
    fs::path executable = install_dir.path() / "lumabar";
    const std::string release =
        std::string("#!/bin/sh\necho new version\n") + std::string(3000, '#');
    FakeHttp http;
    FakeDialogs dialogs;
    FakeTasks tasks;
    std::ostringstream errors;
    int restarts = 0;
    fs::path packaged; // the one file a package owns here
    std::unique_ptr<Updater> updater;

    void SetUp() override {
        write_file(executable, "old version");
        ::chmod(executable.c_str(), 0755);
        make_updater();
    }

    // Starts again from version 0.1.3, even after an install. The settings are built from
    // executable at this call, so a test that changes the path must call this again. packaged is
    // read through this each time ownership is asked.
    void make_updater() {
        // The endpoint has its double braces percent-encoded (%7B is { and %7D is }), and the
        // tests expect the placeholders to be filled in all the same, giving check_url.
        updater = std::make_unique<Updater>(
            UpdaterSettings{
                .app_name = "Lumabar",
                .running = semver::parse("0.1.3").value(),
                .endpoints = {"http://updates.test/lumabar/updates/%7B%7Btarget%7D%7D/"
                              "%7B%7Bcurrent_version%7D%7D"},
                .public_key = keys.public_key(),
                .target = "linux",
                .arch = "x86_64",
                .executable = executable,
                .owned_by_package = [this](const fs::path& file) { return file == packaged; },
            },
            http, dialogs, tasks,
            [this] {
                ++restarts;
                return Error{"no display"};
            },
            errors);
    }

    // Serves release (or other bytes) as version 0.2.0, signed with comment by keys.
    void offer(const std::string& served, const std::string& comment = "version:0.2.0",
               const test::MinisignKeys* signer = nullptr) {
        const fs::path file = keys_dir.path() / "release";
        write_file(file, release);
        // The signature covers release, not served. Passing other bytes therefore gives a properly
        // signed manifest whose download does not match it.
        const std::string signature = (signer ? *signer : keys).sign(file, comment);
        // The manifest says v0.2.0, a form semver::parse() refuses, while the questions name
        // 0.2.0: the updater has to accept the leading v.
        http.answers.insert_or_assign(check_url,
                                      HttpAnswer{200, manifest("v0.2.0", signature).dump()});
        http.files.insert_or_assign(release_url, served);
    }

    // Directory order is unspecified, which is harmless while one name is expected. A leftover
    // temporary file would show up as a second name.
    std::vector<std::string> install_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(install_dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(UpdaterTest, OffersInstallsWithTheExecutablesModeAndRestarts) {
    // The second pair shows the rule for the mode: 0640 gains the owner's execute bit 0100 and
    // becomes 0740, while 0755 already has it. The trace prints the mode in decimal, 493 for 0755
    // and 416 for 0640.
    for (const auto& [installed_mode, new_mode] : {std::pair{0755, 0755}, std::pair{0640, 0740}}) {
        SCOPED_TRACE(installed_mode);
        write_file(executable, "old version");
        ::chmod(executable.c_str(), static_cast<mode_t>(installed_mode));
        offer(release);
        dialogs.asked.clear();
        restarts = 0;
        errors.str("");
        make_updater(); // a fresh start, as after a restart

        updater->start();
        EXPECT_TRUE(dialogs.asked.empty()) << "nothing runs before the main loop";
        tasks.drain();
        EXPECT_EQ(http.gets.back(), check_url);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].title, "A new version of Lumabar is available! ");
        EXPECT_EQ(dialogs.asked[0].message,
                  "Lumabar 0.2.0 is now available -- you have 0.1.3.\n\nWould you like to "
                  "install it now?\n\nRelease Notes:\nFaster search.\nFewer bugs.");

        dialogs.answer(true);
        tasks.drain();
        EXPECT_EQ(read_file(executable), release);
        struct stat info;
        ASSERT_EQ(::stat(executable.c_str(), &info), 0);
        // st_mode also holds the file type, which the mask removes before the comparison.
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(new_mode));
        EXPECT_EQ(install_folder(), std::vector<std::string>{"lumabar"});
        ASSERT_EQ(dialogs.asked.size(), 2u);
        EXPECT_EQ(dialogs.asked[1].title, "Ready to Restart");
        EXPECT_EQ(dialogs.asked[1].message,
                  "The installation was successful, do you want to restart the application now?");

        // No drain() follows, so the restart has to happen inside this callback.
        dialogs.answer(true);
        EXPECT_EQ(restarts, 1);
        // The restart only returns when it failed, and then says why.
        EXPECT_EQ(errors.str(), "Restart failed: no display\n");
        EXPECT_FALSE(updater->busy());
    }
}

TEST_F(UpdaterTest, NoChangesNothing) {
    offer(release);
    updater->check();
    tasks.drain();
    dialogs.answer(false);
    tasks.drain();
    EXPECT_TRUE(http.downloads.empty());
    EXPECT_EQ(read_file(executable), "old version");
    EXPECT_FALSE(updater->busy());

    // A refusal is not remembered: the same updater offers 0.2.0 again. This time it is installed,
    // and the no to the second question only leaves out the restart.
    updater->check();
    tasks.drain();
    dialogs.answer(true);
    tasks.drain();
    EXPECT_EQ(read_file(executable), release);
    dialogs.answer(false);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_FALSE(updater->busy());
}

TEST_F(UpdaterTest, AnInstalledReleaseIsNotOfferedAgainBeforeTheRestart) {
    offer(release);
    updater->check();
    tasks.drain();
    dialogs.answer(true);
    tasks.drain();
    dialogs.answer(false); // no restart: 0.1.3 runs on, 0.2.0 is on disk
    ASSERT_EQ(read_file(executable), release);

    // The service offers what is installed to whoever says they have it.
    const std::string installed_url = "http://updates.test/lumabar/updates/linux/0.2.0";
    // The same 0.2.0 manifest is served at the new URL, so the silence below comes from comparing
    // it with the installed version and not from a missing answer.
    http.answers.insert_or_assign(installed_url, http.answers.at(check_url));
    // The install above logged one download; without clearing it, the check for a second fetch
    // would fail.
    http.downloads.clear();
    updater->check();
    tasks.drain();
    EXPECT_EQ(http.gets.back(), installed_url);
    EXPECT_EQ(dialogs.asked.size(), 2u) << "no third question";
    EXPECT_TRUE(http.downloads.empty());
    EXPECT_EQ(errors.str(), "");
    EXPECT_FALSE(updater->busy());
}

TEST_F(UpdaterTest, AFailedDownloadOrSignatureReplacesNothing) {
    test::TempDir other_dir;
    const test::MinisignKeys other(other_dir.path());
    // The tampered file swaps nine bytes at offset 40 for nine others, so its length stays 3027
    // and a size check could not tell. The truncated one keeps the first 1513 bytes. In the older
    // release case the key and the bytes are right, but the trusted comment names 0.1.2 while the
    // manifest says 0.2.0.
    const struct {
        const char* name;
        std::function<void()> serve;
        const char* error;
    } cases[] = {
        {"tampered file", [&] { offer(release.substr(0, 40) + "rm -rf ~\n" + release.substr(49)); },
         "Update failed: the signature does not match the downloaded file"},
        {"truncated file", [&] { offer(release.substr(0, release.size() / 2)); },
         "Update failed: the signature does not match the downloaded file"},
        {"another key", [&] { offer(release, "version:0.2.0", &other); },
         "Update failed: the signature was made with another key"},
        {"an older release offered as newer", [&] { offer(release, "version:0.1.2"); },
         "Update failed: the signature's trusted comment does not name version 0.2.0"},
        {"download failed",
         [&] {
             offer(release);
             // offer() has to run first, since it would overwrite this error. The manifest still
             // arrives and the question is asked; only the download fails.
             http.files.insert_or_assign(release_url, fail("connection reset"));
         },
         "Update failed: download failed: connection reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one updater. If a failure left it busy or made it count 0.2.0 as
        // installed, the next case would get no question and dialogs.answer() would fail.
        c.serve();
        dialogs.asked.clear();
        errors.str("");
        updater->check();
        tasks.drain();
        dialogs.answer(true);
        tasks.drain();
        EXPECT_EQ(dialogs.asked.size(), 1u) << "no restart question";
        EXPECT_EQ(read_file(executable), "old version");
        EXPECT_EQ(install_folder(), std::vector<std::string>{"lumabar"});
        EXPECT_EQ(errors.str(), std::string(c.error) + "\n");
        EXPECT_FALSE(updater->busy());
    }
}

TEST_F(UpdaterTest, UpToDateShowsNothingAndFailuresWriteOneLine) {
    const std::string signature = keys.sign(executable, "version:0.1.3");
    // Equal precedence is enough to stay quiet: 0.1.3+b7 differs from the running version in build
    // metadata alone. An empty error means that no line is written at all.
    const struct {
        const char* name;
        Result<HttpAnswer> answer;
        const char* error;
    } cases[] = {
        {"no content", HttpAnswer{204, ""}, ""},
        {"same version", HttpAnswer{200, manifest("0.1.3", signature).dump()}, ""},
        {"same version, other build", HttpAnswer{200, manifest("0.1.3+b7", signature).dump()}, ""},
        {"older version", HttpAnswer{200, manifest("v0.1.2", signature).dump()}, ""},
        {"server error", HttpAnswer{500, "oops"},
         "Update check failed: the update service answered with status 500\n"},
        {"unreadable body", HttpAnswer{200, "<html>"},
         "Update check failed: unreadable release manifest: not JSON\n"},
        {"no connection", fail("Could not connect to server"),
         "Update check failed: Could not connect to server\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.answers.insert_or_assign(check_url, c.answer);
        errors.str("");
        updater->check();
        tasks.drain();
        EXPECT_TRUE(dialogs.asked.empty());
        EXPECT_EQ(errors.str(), c.error);
        EXPECT_FALSE(updater->busy());
    }
    // Seven requests for seven cases show that no check was dropped as busy and no failure was
    // retried.
    EXPECT_EQ(http.gets.size(), std::size(cases));
    EXPECT_TRUE(http.downloads.empty());
}

TEST_F(UpdaterTest, OneCheckAtATime) {
    offer(release);
    updater->check();
    // This call is dropped, not queued: the drain below still leaves a single request.
    updater->check(); // while the request is out
    tasks.drain();
    EXPECT_EQ(http.gets.size(), 1u);
    updater->check(); // while the question is open
    tasks.drain();
    EXPECT_EQ(http.gets.size(), 1u);
    EXPECT_EQ(dialogs.asked.size(), 1u);
    // The no ends the run, so the next check goes out as the second request.
    dialogs.answer(false);
    updater->check();
    tasks.drain();
    EXPECT_EQ(http.gets.size(), 2u);
}

// An executable the updater may not replace in place: one line names the new version and the
// reason, and nothing is asked, fetched or changed.
struct LeftAlone {
    std::string name;
    // Sets the case up on the fixture's executable and packaged file; gives the path the line
    // names.
    std::function<fs::path(fs::path& executable, fs::path& packaged)> arrange;
    std::string reason;
};

// A new fixture is built for each parameter, so a path changed by one case does not reach the
// next.
class LeftToThePackageManager : public UpdaterTest,
                                public ::testing::WithParamInterface<LeftAlone> {};

TEST_P(LeftToThePackageManager, WithOneLineAndNothingAskedOrFetched) {
    // arrange() may change executable, so it must run before make_updater(), which replaces the
    // updater that SetUp() built with the old path.
    const fs::path named = GetParam().arrange(executable, packaged);
    make_updater();
    offer(release);
    updater->check();
    tasks.drain();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(http.downloads.empty());
    // The path is spelled out because executable points into a missing folder in the second case,
    // while the original file must still be intact.
    EXPECT_EQ(read_file(install_dir.path() / "lumabar"), "old version");
    EXPECT_EQ(install_folder(), std::vector<std::string>{"lumabar"}); // nothing made beside it
    EXPECT_EQ(errors.str(), "Lumabar 0.2.0 is available, but " + named.string() + " " +
                                GetParam().reason +
                                ": update it with the package manager that installed it\n");
    EXPECT_FALSE(updater->busy());
}

// The name function supplies the test name suffixes. They have to be unique and made of letters,
// digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(Updater, LeftToThePackageManager,
                         ::testing::Values(LeftAlone{"OwnedByAPackage",
                                                     [](fs::path& executable, fs::path& packaged) {
                                                         // The fixture's owned_by_package lambda compares
                                                         // against packaged, so no real package database is
                                                         // asked.
                                                         packaged = executable;
                                                         return executable;
                                                     },
                                                     "belongs to a package"},
                                           LeftAlone{"InAFolderTheUserMayNotWriteTo",
                                                     [](fs::path& executable, fs::path&) {
                                                         // The right side is evaluated before the assignment,
                                                         // giving not-there/lumabar below the install folder;
                                                         // the return then names not-there. A missing folder
                                                         // cannot be written to even by root, whom mode bits
                                                         // would not stop.
                                                         executable = executable.parent_path() /
                                                                      "not-there" / "lumabar";
                                                         return executable.parent_path();
                                                     },
                                                     "is not writable"}),
                         [](const auto& info) { return info.param.name; });

TEST(PackageOwnership, DpkgSaysWhichFilesAPackageOwns) {
    test::TempDir dir;
    write_file(dir.path() / "lumabar", "not from a package");
    // This holds only where dpkg itself installed dpkg-query. The fixture tests avoid that
    // dependency by passing their own ownership function.
    EXPECT_TRUE(owned_by_package("/usr/bin/dpkg-query"));
    EXPECT_FALSE(owned_by_package(dir.path() / "lumabar"));
    // A path with spaces and an option-like ending that no package owns gives false as well.
    EXPECT_FALSE(owned_by_package("/usr/bin/no such program -S"));
}

} // namespace
} // namespace lumabar::updater
