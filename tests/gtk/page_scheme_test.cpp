// The page's own scheme in a web view: the embedded page files and the current artwork, and
// nothing else. The configuration gives the page no file scope and no host HTTP scope, so no
// path reaches a file on disk or another server.
#include "embedded_assets.hpp"
#include "platform/gtk/page_scheme.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace lumabar::gtk {
namespace {

using namespace std::chrono_literals;

const std::string image_bytes = "GIF89a the current artwork";

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return done();
}

std::string read(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// What one load of an address in the view came to.
struct Loaded {
    bool finished = false;
    std::optional<std::string> error; // the load failed
    std::string body;
    std::string content_type;
};

class PageScheme : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        context = webkit_web_context_new_ephemeral();
        register_page_scheme(context, embedded_assets(), "default-src 'none'",
                             [](std::string_view path) -> std::optional<host::ServedImage> {
                                 if (path != "/artwork/7") return std::nullopt;
                                 return host::ServedImage{
                                     "image/gif", std::make_shared<const std::string>(image_bytes)};
                             });
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        g_object_ref_sink(view);
        g_signal_connect(view, "load-failed", G_CALLBACK(on_failed), &loaded);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_changed), &loaded);
    }

    void TearDown() override {
        g_object_unref(view);
        g_object_unref(context);
    }

    static gboolean on_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                              gpointer data) {
        static_cast<Loaded*>(data)->error = error->message;
        return TRUE; // no error page
    }

    static void on_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<Loaded*>(data)->finished = true;
    }

    Loaded load(const std::string& uri) {
        loaded = {};
        webkit_web_view_load_uri(view, uri.c_str());
        EXPECT_TRUE(iterate_until([&] { return loaded.finished; })) << uri;
        if (loaded.error) return loaded;
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        if (!resource) return loaded;
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        loaded.content_type = webkit_uri_response_get_mime_type(response);
        bool read = false;
        struct Reading {
            Loaded& loaded;
            bool& read;
        } reading{loaded, read};
        webkit_web_resource_get_data(
            resource, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto& r = *static_cast<Reading*>(data);
                gsize size = 0;
                guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source),
                                                                    result, &size, nullptr);
                if (bytes) r.loaded.body.assign(reinterpret_cast<const char*>(bytes), size);
                g_free(bytes);
                r.read = true;
            },
            &reading);
        EXPECT_TRUE(iterate_until([&] { return read; })) << uri;
        return loaded;
    }

    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    Loaded loaded;
};

TEST_F(PageScheme, ServesThePageFilesAndTheCurrentArtwork) {
    const std::filesystem::path page = LUMABAR_EMBED_FIXTURE;
    const struct {
        std::string path;
        std::string body;
        std::string content_type;
    } cases[] = {
        {"/", read(page / "index.html"), "text/html"},
        {"/index.html", read(page / "index.html"), "text/html"},
        {"/assets/app.js", read(page / "assets/app.js"), "text/javascript"},
        {"/artwork/7", image_bytes, "image/gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Loaded got = load("lumabar://localhost" + c.path);
        ASSERT_FALSE(got.error) << *got.error;
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.content_type, c.content_type);
    }
}

TEST_F(PageScheme, RefusesFilePathsUnknownPathsAndOtherServers) {
    test::TempDir dir;
    const auto secret = dir.path() / "secret.html";
    std::ofstream(secret) << "<p>a file on the disk</p>";
    const std::string refused[] = {
        "lumabar://localhost" + secret.string(), // a file that is there
        "lumabar://localhost/etc/passwd",
        "lumabar:///etc/passwd",
        "lumabar://localhost/../../../../etc/passwd",
        "lumabar://localhost/%2e%2e/%2e%2e/etc/passwd",
        "lumabar://localhost/assets/..%2F..%2F..%2Fetc%2Fpasswd",
        "lumabar://localhost/assets", // a folder of the page's
        "lumabar://localhost/assets/",
        "lumabar://localhost/nowhere.html",
        "lumabar://localhost/index.html.br",
        "lumabar://localhost/http://127.0.0.1:1/", // no other server through the host
        "lumabar://localhost/artwork/8",           // an image that is not the current one
        "lumabar://localhost/artwork/none",
        "lumabar://localhost/artwork/",
    };
    for (const auto& uri : refused) {
        SCOPED_TRACE(uri);
        const Loaded got = load(uri);
        EXPECT_TRUE(got.error && got.error->starts_with("no such "))
            << got.error.value_or("served: " + got.body);
    }
}

} // namespace
} // namespace lumabar::gtk
