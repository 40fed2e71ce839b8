#pragma once

#include "dialogs.hpp"
#include "http.hpp"
#include "manifest.hpp"
#include "platform/updater/semver.hpp"
#include "tasks.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumabar::updater {

struct UpdaterSettings {
    std::string app_name;
    semver::Version running;
    std::vector<std::string> endpoints; // percent-encoded templates, tried in order
    std::string public_key;
    std::string target; // "linux"
    std::string arch;   // "x86_64", "aarch64"
    std::filesystem::path executable;
    // Whether a system package owns the executable: then its package manager updates it.
    std::function<bool(const std::filesystem::path&)> owned_by_package;
};

// The question that offers a release, and the one after it is installed.
Question offer_question(std::string_view app_name, std::string_view offered,
                        std::string_view running, std::string_view notes);
Question restart_question();

// Checks the update service, asks the user, installs a newer signed release and offers a
// restart. Lives on the main loop; one check at a time, a check asked for during another is
// dropped. Failures end the check with one line on the error stream.
class Updater {
  public:
    // restart starts the installed executable and ends this process; it returns only the reason
    // it could not.
    Updater(UpdaterSettings settings, HttpClient& http, Dialogs& dialogs, Tasks& tasks,
            std::function<Error()> restart, std::ostream& errors);

    // The check by itself, once the main loop runs.
    void start();
    // A check now, unless one is under way.
    void check();
    bool busy() const { return busy_; }

  private:
    Result<std::optional<Release>> query(const semver::Version& current) const;
    void checked(const Result<std::optional<Release>>& answer, bool writable, bool packaged);
    void install(const Release& release);
    void finish(std::string_view failure = {});

    UpdaterSettings settings_;
    HttpClient& http_;
    Dialogs& dialogs_;
    Tasks& tasks_;
    std::function<Error()> restart_;
    std::ostream& errors_;
    bool busy_ = false;
    // What was installed over the running executable, if anything: later checks start from it.
    std::optional<semver::Version> installed_;
};

} // namespace lumabar::updater
