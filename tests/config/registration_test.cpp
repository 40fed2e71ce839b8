#include "http_stub.hpp"
#include "install_hash.hpp"
#include "registration.hpp"

#include <gtest/gtest.h>

#include <set>

namespace lumabar {
namespace {

TEST(Registration, StatusDecidesAndExactlyOnePostIsSent) {
    const struct {
        int status;
        std::string body;
        bool registered;
    } cases[] = {
        {200, "accepted", true},
        {201, "", true},
        {299, std::string(256 * 1024, 'x'), true}, // a large body is not waited for
        {300, "", false},
        {404, "not found", false},
        {500, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        test::HttpStub service;
        service.answer(c.status, c.body);
        const auto result = send_api_request(service.base_url(), "AB12CD");

        if (c.registered) {
            EXPECT_TRUE(result) << result.error().text;
        } else {
            ASSERT_FALSE(result);
            EXPECT_FALSE(result.error().fatal);
            EXPECT_EQ(result.error().text, "Failed to send API request");
        }
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/create_lumabar_user");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[0].body, R"({"hash":"AB12CD"})");
    }
}

TEST(Registration, TransportFailureCarriesTheClientsError) {
    const test::RefusingPort nobody;
    const auto result = send_api_request(nobody.base_url(), "AB12CD");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().fatal);
    EXPECT_NE(result.error().text.find("onnect"), std::string::npos) << result.error().text;
}

TEST(InstallHash, SixCharactersCoveringTheWholeAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::set<char> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string hash = generate_random_string();
        ASSERT_EQ(hash.size(), 6u);
        for (char c : hash) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << hash;
            seen.insert(c);
        }
    }
    // 6000 draws miss a given character with probability (35/36)^6000, about 1e-73.
    EXPECT_EQ(seen.size(), alphabet.size());
}

} // namespace
} // namespace lumabar
