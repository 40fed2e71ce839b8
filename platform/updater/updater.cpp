/*
 * Carries an update from check to restart as a chain of callbacks that alternates between a
 * worker, for network and files, and the main loop, for dialogs and state. check starts query on
 * the worker, checked judges the answer and asks the user, and install downloads and then offers
 * the restart. busy_ is set in check and cleared in finish, so each path has to end in finish or
 * later checks are dropped. The callbacks hold `this`, so the Updater must outlive them.
 */
#include "updater.hpp"

#include "endpoint.hpp"
#include "install.hpp"

namespace lumabar::updater {

Question offer_question(std::string_view app_name, std::string_view offered,
                        std::string_view running, std::string_view notes) {
    const std::string name(app_name);
    return {"A new version of " + name + " is available! ",
            name + " " + std::string(offered) + " is now available -- you have " +
                std::string(running) +
                ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + std::string(notes)};
}

Question restart_question() {
    return {"Ready to Restart",
            "The installation was successful, do you want to restart the application now?"};
}

Updater::Updater(UpdaterSettings settings, HttpClient& http, Dialogs& dialogs, Tasks& tasks,
                 std::function<Error()> restart, std::ostream& errors)
    : settings_(std::move(settings)), http_(http), dialogs_(dialogs), tasks_(tasks),
      restart_(std::move(restart)), errors_(errors) {}

void Updater::start() {
    tasks_.post([this] { check(); });
}

void Updater::check() {
    // A plain flag is enough because it is read and written on the main loop only.
    if (busy_) return;
    busy_ = true;
    // After an install that is not running yet, the installed version is the one to beat: the
    // same release must not be offered and installed again.
    tasks_.run_in_background(
        [this, current = installed_.value_or(settings_.running)]() -> Tasks::Continuation {
            auto answer = query(current);
            // Asked only when there is something to install into a folder the user may write
            // to; the package question may start a process.
            const bool writable = answer && *answer && folder_writable(settings_.executable);
            const bool packaged = writable && settings_.owned_by_package &&
                                  settings_.owned_by_package(settings_.executable);
            // The results are captured by value, since the worker's locals are gone by the time
            // the main loop runs this.
            return [this, answer, writable, packaged] { checked(answer, writable, packaged); };
        });
}

// On the worker: settings_ does not change while the updater lives.
Result<std::optional<Release>> Updater::query(const semver::Version& current) const {
    const std::string running = current.text();
    // The key under which a manifest lists its platforms, for example "linux-x86_64".
    const std::string platform = settings_.target + "-" + settings_.arch;
    // This error stands only when the list of endpoints is empty; each failed request replaces it.
    Error last{"no update endpoint"};
    for (const auto& encoded : settings_.endpoints) {
        const std::string url = endpoint_url(
            encoded,
            {.current_version = running, .target = settings_.target, .arch = settings_.arch});
        auto answer = http_.get(url);
        // Only a request that fails outright moves on to the next endpoint. Once a server has
        // answered, its answer is final, even if newer_release turns its status or body into an
        // error.
        if (!answer) {
            last = answer.error();
            continue;
        }
        return newer_release(answer->status, answer->body, platform, current);
    }
    return std::unexpected(last);
}

void Updater::checked(const Result<std::optional<Release>>& answer, bool writable, bool packaged) {
    // An error is reported, while the absence of a newer release ends the check silently.
    if (!answer) return finish("Update check failed: " + answer.error().text);
    if (!*answer) return finish();
    const Release& release = **answer;
    const std::string available =
        settings_.app_name + " " + release.version_text + " is available, but ";
    const std::string leave = ": update it with the package manager that installed it";
    // Tested before `packaged`, which is also false when the folder is not writable because the
    // question was then never asked.
    if (!writable)
        return finish(available + settings_.executable.parent_path().string() + " is not writable" +
                      leave);
    if (packaged)
        return finish(available + settings_.executable.string() + " belongs to a package" + leave);
    dialogs_.ask(offer_question(settings_.app_name, release.version_text, settings_.running.text(),
                                release.notes),
                 [this, release](bool yes) {
                     // A refusal must reach finish too, or busy_ would stay set.
                     if (yes)
                         install(release);
                     else
                         finish();
                 });
}

void Updater::install(const Release& release) {
    // The release is copied into the task, because the reference does not last until the worker
    // runs.
    tasks_.run_in_background([this, release]() -> Tasks::Continuation {
        auto done =
            download_and_install(http_, release, settings_.public_key, settings_.executable);
        return [this, done, version = release.version] {
            if (!done) return finish("Update failed: " + done.error().text);
            // Recorded before the restart question, so that after a "no" the next check compares
            // with the version now on disk.
            installed_ = version;
            dialogs_.ask(restart_question(), [this](bool yes) {
                if (!yes) return finish();
                // A successful restart does not return, so whatever follows this call is the
                // failure path.
                const Error why = restart_();
                finish("Restart failed: " + why.text);
            });
        };
    });
}

// An empty text means an end with nothing to report.
void Updater::finish(std::string_view failure) {
    if (!failure.empty()) errors_ << failure << "\n" << std::flush;
    busy_ = false;
}

} // namespace lumabar::updater
