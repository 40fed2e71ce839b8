// Load for the account service's init request. Two steps:
//   init_load seed CONFIG COUNT       links COUNT installs with fresh tokens in CONFIG's database
//   init_load run COUNT SECONDS CONNECTIONS INSTALLS URL...
//                                     sends init requests for the first INSTALLS over keep-alive
//                                     connections spread over the URLs (server instances) until
//                                     COUNT are answered or SECONDS pass; prints requests/second
#include "config/server_config.hpp"
#include "src/config/hash_alphabet.hpp"
#include "store/account_store.hpp"
#include "store/open_database.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lumabar::server;
using Clock = std::chrono::steady_clock;

// The n-th install hash of the benchmark: n in base 36 over the install-hash alphabet.
std::string nth_hash(int n) {
    // The digits come from the alphabet itself, so seed and run reach the same hash for the same n
    // without sharing a list.
    const int base = static_cast<int>(lumabar::install_hash_alphabet.size());
    std::string hash(lumabar::install_hash_length, lumabar::install_hash_alphabet[0]);
    // Filled from the last character back, and once n is used up the rest stay the alphabet's
    // first character. With base 36, n = 37 is 1 * 36 + 1, so the hash ends in two copies of
    // alphabet[1].
    for (auto i = hash.size(); i-- > 0; n /= base)
        hash[i] = lumabar::install_hash_alphabet[static_cast<std::size_t>(n % base)];
    return hash;
}

// Opens the store as the service's config describes it and stops at the first step that fails. The
// comma in each return prints the message, then gives 1 as the exit code.
int seed(const char* config_file, int count) {
    const auto config = load_config(config_file);
    if (!config) return std::fprintf(stderr, "init_load: %s\n", config.error().text.c_str()), 1;
    auto cipher = TokenCipher::from_key_file(config->key_file);
    if (!cipher) return std::fprintf(stderr, "init_load: %s\n", cipher.error().text.c_str()), 1;
    auto database = open_database(config->database);
    if (!database) return std::fprintf(stderr, "init_load: %s\n", database.error().text.c_str()), 1;
    // The database handle moves into the store, so it is not to be used here afterwards.
    auto store = AccountStore::open(std::move(*database), *cipher);
    if (!store) return std::fprintf(stderr, "init_load: %s\n", store.error().text.c_str()), 1;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // The prefix on the access token is what run() looks for in an answer. The last time lies
    // 3,600,000 ms, one hour, after now.
    for (int i = 0; i < count; ++i) {
        const std::string hash = nth_hash(i);
        const Tokens tokens{"bench-access-" + hash, "bench-refresh-" + hash, now, now + 3'600'000};
        // An install is registered before it is linked; if the first fails, the second is not
        // tried.
        if (!store->register_install(hash, now) || !store->link(hash, tokens, "bench@example.com"))
            return std::fprintf(stderr, "init_load: seeding failed\n"), 1;
    }
    return 0;
}

// One thread per connection, all drawing request numbers from one counter, so a slow connection
// takes fewer requests and holds up no other.
int run(int count, int seconds, int connections, const std::vector<std::string>& urls,
        int installs) {
    std::atomic<int> issued = 0;
    std::atomic<int> answered = 0;
    std::atomic<int> failed = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto started = Clock::now();
    std::vector<std::thread> workers;
    for (int c = 0; c < connections; ++c)
        workers.emplace_back([&, c] {
            // Connections go round the URLs: with 5 connections and 2 URLs, the first serves 0, 2
            // and 4, the second 1 and 3. The list must not be empty.
            httplib::Client client(urls[static_cast<std::size_t>(c) % urls.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            // The increment claims a number that no other thread gets. The deadline is looked at
            // only between requests, so one already sent is still waited for and counted.
            for (int n; (n = issued++) < count && Clock::now() < deadline;) {
                // Numbers wrap over the seeded installs: with 100 of them, request 250 asks for
                // install 50. INSTALLS must be above zero and no more than were seeded.
                const auto answer = client.Get("/init?hash=" + nth_hash(n % installs));
                // A status of 200 is not enough: the body must carry a seeded token, or the
                // request counts as failed.
                if (answer && answer->status == 200 &&
                    answer->body.find("bench-access-") != std::string::npos)
                    ++answered;
                else
                    ++failed;
            }
        });
    // The threads use this function's locals by reference, so all must end before it returns, and
    // before the counters are read.
    for (auto& worker : workers)
        worker.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%d init requests answered with a token in %.2f s (%d failed): %.0f requests/s\n",
                answered.load(), elapsed, failed.load(), answered / elapsed);
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // args leaves out the program's name, so argv[2] is args[1], the config file.
    if (args.size() == 3 && args[0] == "seed") return seed(argv[2], std::stoi(args[2]));
    // Six arguments mean at least one URL, which run() needs to share out its connections.
    if (args.size() >= 6 && args[0] == "run")
        return run(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]),
                   {args.begin() + 5, args.end()}, std::stoi(args[4]));
    std::fprintf(stderr, "usage: init_load seed CONFIG COUNT | init_load run COUNT SECONDS "
                         "CONNECTIONS INSTALLS URL...\n");
    return 2;
}
