#include "app_config.hpp"
#include "scope_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumabar {
namespace {

TEST(OpenCheck, AdmitsOnlyTheFourSchemesFollowedByAWord) {
    struct Case {
        std::string url;
        bool admitted;
    };
    const std::vector<Case> cases{
        {"mailto:someone@example.com", true},
        {"mailto:ab", true},
        {"tel:0123456789", true},
        {"tel:12", true},
        {"http://ab", true},
        {"https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", true},
        {"https://_x", true},
        {"https://\u00f1and\u00fa.example", true}, // a word character in the Unicode sense
        {"https://a", false},                      // one character after the "//"
        {"tel:1", false},
        {"mailto:", false},
        {"tel:+4912345", false}, // a "+" is not a word character
        {"https://-x.example", false},
        {"https:/example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"spotify:track:4uLU6hMCjMI75M1A2tKUQC", false},
        {"HTTPS://example.com", false}, // the pattern is case-sensitive
        {" https://example.com", false},
        {"xhttps://example.com", false},
        {"file:///x\nhttps://example.com", false}, // "^" anchors at the text, not a line
        {"", false},
        {"https://" + std::string(1 << 20, 'a'), true}, // long, and no stack exhaustion
    };
    const auto pattern = app_config().open_url_pattern;
    for (const auto& c : cases)
        EXPECT_EQ(open_allowed(pattern, c.url), c.admitted) << "url: " << c.url;
}

} // namespace
} // namespace lumabar
