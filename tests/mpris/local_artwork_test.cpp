// Local artwork as the host reads it for the page: what it accepts, told by the bytes alone, and
// everything else left out.
#include "platform/mpris/local_artwork.hpp"
#include "tests/mpris/artwork_files.hpp"
#include "tests/support/run_loop.hpp"
#include "tests/support/temp_dir.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace lumabar::mpris {
namespace {

namespace fs = std::filesystem;
using namespace mpris::testing;

// Every byte as %XX, as data: addresses without base64 carry binary.
std::string escaped(const std::string& bytes) {
    std::string out;
    // Read as unsigned char because a negative char would be widened to an int and print as eight
    // digits. The buffer holds the percent sign, two digits and the closing null: 0xFF becomes
    // %FF.
    for (unsigned char c : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

TEST(LocalArtwork, WhereEachAddressIsLoadedFrom) {
    // The scheme is matched in either case and from the first character on: a leading space is
    // enough for a refusal. An empty address is None and not Refused.
    const struct {
        const char* url;
        ArtworkSource source;
    } cases[] = {
        {"", ArtworkSource::None},
        {"https://i.scdn.co/image/ab67", ArtworkSource::Web},
        {"HTTPS://i.scdn.co/image/ab67", ArtworkSource::Web},
        {"file:///home/me/Music/cover.jpg", ArtworkSource::Local},
        {"FILE:///tmp/audacious-temp-AB12CD", ArtworkSource::Local},
        {"data:image/png;base64,iVBORw0KGgo=", ArtworkSource::Local},
        {"http://example.org/cover.jpg", ArtworkSource::Refused},
        {"javascript:alert(1)", ArtworkSource::Refused},
        {"/home/me/Music/cover.jpg", ArtworkSource::Refused},
        {" https://i.scdn.co/image/ab67", ArtworkSource::Refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artwork_source(c.url), c.source) << c.url;
}

class Loads : public ::testing::Test {
  protected:
    // Gives the content type, or nothing when the load is refused, and checks on the way that an
    // accepted image has bytes. That check is an EXPECT because an ASSERT can stand only in a
    // function returning void.
    std::optional<std::string> type_of(const std::string& url, std::size_t cap = artwork_size_cap) {
        auto image = load_local_artwork(url, cap);
        if (!image) return std::nullopt;
        EXPECT_TRUE(image->bytes && !image->bytes->empty());
        return image->content_type;
    }
    test::TempDir dir;
};

TEST_F(Loads, AnImageIsToldByItsBytesNotItsNameOrDeclaredType) {
    write_file(dir.path() / "cover.png", pixel("jpg"));             // a JPEG named PNG
    write_file(dir.path() / "audacious-temp-Q1w2E3", pixel("png")); // no extension at all
    write_file(dir.path() / "Café cover #1.webp", pixel("webp"));   // escapes in the address
    write_file(dir.path() / "art.gif", pixel("gif"));
    // localhost as the host of a file address means this machine. A data address may leave out its
    // type, or the base64 mark, in which case its bytes are percent-escaped.
    const struct {
        std::string url;
        std::optional<std::string> type;
    } cases[] = {
        {file_uri(dir.path() / "cover.png"), "image/jpeg"},
        {file_uri(dir.path() / "audacious-temp-Q1w2E3"), "image/png"},
        {file_uri(dir.path() / "Café cover #1.webp"), "image/webp"},
        {"file://localhost" + (dir.path() / "art.gif").string(), "image/gif"},
        // Elisa labels every embedded image PNG.
        {"data:image/png;base64," + base64(pixel("jpg")), "image/jpeg"},
        {"data:;base64," + base64(pixel("webp")), "image/webp"},
        {"data:image/gif," + escaped(pixel("gif")), "image/gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(type_of(c.url), c.type) << c.url;
}

TEST_F(Loads, NothingButAnImageWithinTheCapIsRead) {
    write_file(dir.path() / "notes.jpg", "not an image at all\n");
    write_file(dir.path() / "drawing.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>");
    fs::create_directory(dir.path() / "folder.jpg");
    // Opening a fifo to read normally blocks until a writer comes, so a plain open would hang the
    // test here. It has to exist for the case to mean anything, since a missing file is refused as
    // well.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.jpg").c_str(), 0600), 0);
    // 50 MiB that begin as a JPEG, sparse on disk.
    write_file(dir.path() / "huge.jpg", pixel("jpg"));
    // Growing the file keeps its first bytes and fills the rest with zeros, so it still begins as
    // a JPEG and its size, 50 × 1,048,576 bytes, is what rules it out.
    fs::resize_file(dir.path() / "huge.jpg", std::uintmax_t{50} << 20);
    const std::string jpeg = pixel("jpg");
    // A valid image under the same path serves the case of another machine: only the host in that
    // address can be the reason for its refusal.
    write_file(dir.path() / "exact.jpg", jpeg);

    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"text named .jpg", file_uri(dir.path() / "notes.jpg")},
        {"an SVG", file_uri(dir.path() / "drawing.svg")},
        {"a directory", file_uri(dir.path() / "folder.jpg")},
        {"a fifo, which would wait for a writer", file_uri(dir.path() / "pipe.jpg")},
        {"50 MiB", file_uri(dir.path() / "huge.jpg")},
        {"a file deleted", file_uri(dir.path() / "gone.jpg")},
        {"another file of the system", "file:///etc/shadow"},
        {"a device", "file:///dev/zero"},
        {"another machine's file",
         "file://elsewhere.example" + (dir.path() / "exact.jpg").string()},
        {"no absolute path", "file:relative/cover.jpg"},
        {"11 MiB inline", "data:image/jpeg;base64," + base64(std::string(11u << 20, '\xff'))},
        {"no data", "data:image/jpeg;base64"},
        {"a web address", "https://i.scdn.co/image/ab67"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(type_of(c.url), std::nullopt) << c.what;

    // The cap holds to the byte, for files and inline data alike.
    EXPECT_EQ(type_of(file_uri(dir.path() / "exact.jpg"), jpeg.size()), "image/jpeg");
    EXPECT_EQ(type_of(file_uri(dir.path() / "exact.jpg"), jpeg.size() - 1), std::nullopt);
    // The cap counts the decoded bytes and not the text. Base64 turns 300 bytes into 400
    // characters, so a cap of jpeg.size() laid on the address would refuse an image that must
    // pass.
    const std::string inline_jpeg = "data:image/jpeg;base64," + base64(jpeg);
    EXPECT_EQ(type_of(inline_jpeg, jpeg.size()), "image/jpeg");
    EXPECT_EQ(type_of(inline_jpeg, jpeg.size() - 1), std::nullopt);
}

TEST_F(Loads, OffTheMainLoopTheAnswerComesBackOnIt) {
    write_file(dir.path() / "cover.jpg", pixel("jpg"));
    std::optional<host::ServedImage> got;
    bool answered = false;
    const auto main_thread = g_thread_self();
    read_local_artwork(file_uri(dir.path() / "cover.jpg"), [&](auto image) {
        EXPECT_EQ(g_thread_self(), main_thread);
        got = std::move(image);
        answered = true;
    });
    // The callback needs the main loop to run, and the loop has not turned yet, so an answer by
    // now would mean it was called inside read_local_artwork().
    EXPECT_FALSE(answered);
    ASSERT_TRUE(lumabar::testing::iterate_until([&] { return answered; }));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->content_type, "image/jpeg");
    EXPECT_EQ(*got->bytes, pixel("jpg"));
}

} // namespace
} // namespace lumabar::mpris
