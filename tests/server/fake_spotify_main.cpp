// The fake Spotify as its own process, for end-to-end tests: prints its port, then serves until
// its standard input closes.
#include "fake_spotify.hpp"

#include "platform/host/file_io.hpp"
#include "platform/host/utf8_text.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumabar-fake-spotify CLIENT_ID SECRET_FILE\n");
        return 2;
    }
    const auto secret = lumabar::read_whole_file(argv[2]);
    if (!secret) {
        std::fprintf(stderr, "lumabar-fake-spotify: %s\n", secret.error().text.c_str());
        return 1;
    }
    lumabar::test::FakeSpotify spotify(argv[1], std::string(lumabar::trim_white_space(*secret)));
    std::cout << spotify.port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
