/*
 * Checks parsing, ordering and printing of semantic versions through parse(), compare(), the
 * comparison operators and text(). Most tests turn strings into versions with the helper v(),
 * which reports a text that does not parse. The refusal test calls parse() directly, because there
 * a failed parse is the wanted result.
 */
#include "platform/updater/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumabar::semver {
namespace {

// A failed parse is recorded and a default Version returned, so the calling test goes on and the
// message names the text.
Version v(const std::string& text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Version{});
}

TEST(Semver, PrecedenceFollowsTheExamplesOfSemverOrg) {
    // Each version ranks below the next (semver.org 2.0.0, items 11.2 to 11.4).
    const std::vector<std::string> ascending{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                             "1.0.0-rc.1",  "1.0.0",         "1.9.0",
                                             "1.10.0",      "1.11.0",        "2.0.0",
                                             "2.1.0",       "2.1.1"};
    // Neighbours are compared in both directions; i + 1 stays below the size, so the last entry
    // has no partner to look for.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1]))
            << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    }
}

TEST(Semver, BuildMetadataTakesNoPartInPrecedence) {
    EXPECT_EQ(compare(v("1.0.0+20130313144700"), v("1.0.0")), std::strong_ordering::equal);
    EXPECT_EQ(compare(v("1.0.0-beta+exp.sha.5114f85"), v("1.0.0-beta+other")),
              std::strong_ordering::equal);
    EXPECT_EQ(v("1.0.0-beta+exp.sha.5114f85").build, "exp.sha.5114f85");
    EXPECT_LT(v("0.1.3+build.9"), v("0.1.4"));
}

TEST(Semver, NumbersCompareAsNumbersBeyondSixtyFourBitsOfText) {
    EXPECT_LT(v("1.0.0-rc.9"), v("1.0.0-rc.10"));
    // Both numbers exceed 64 bits. Compared as plain text, the 21-digit one would wrongly come
    // first, because 1 sorts before 9.
    EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
    EXPECT_LT(v("1.0.0-999"), v("1.0.0-a")); // numeric identifiers rank below alphanumeric
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
    // The last text has 2^64 as its major number: unlike prerelease numbers, the three core
    // numbers must fit 64 bits.
    for (const char* text :
         {"",          "1",        "1.2",        "1.2.3.4",     "v1.2.3",
          " 1.2.3",    "1.2.3 ",   "01.2.3",     "1.02.3",      "1.2.03",
          "1.2.3-",    "1.2.3-01", "1.2.3-a..b", "1.2.3+",      "1.2.3+a..b",
          "1.2.3-a_b", "a.b.c",    "-1.2.3",     "1.2.3-rc.1+", "18446744073709551616.0.0"})
        EXPECT_FALSE(parse(text)) << '"' << text << '"';
}

TEST(Semver, PrintsWhatItRead) {
    // Hyphens are legal inside identifiers, so the last text has the prerelease x-y-z.-- and the
    // build b.1.
    for (const char* text : {"0.1.3", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x-y-z.--+b.1"})
        EXPECT_EQ(v(text).text(), text);
}

} // namespace
} // namespace lumabar::semver
