/*
 * Small helpers for artwork: reading a fixture image, writing bytes to a file, and turning a path
 * or bytes into the URI or base64 text that names or carries them.
 */
#pragma once

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lumabar::mpris::testing {

// A 2 x 2 green image in a format by its extension (png, jpg, gif, webp), from the fixtures.
inline std::string pixel(const std::string& extension) {
    std::ifstream in(std::filesystem::path(LUMABAR_ARTWORK_FIXTURES) / ("pixel." + extension),
                     std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string file_uri(const std::filesystem::path& file) {
    // The path must be absolute: GLib returns null for a relative one, and no string can be built
    // from that.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string out(uri);
    g_free(uri);
    return out;
}

inline std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

} // namespace lumabar::mpris::testing
