#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace lumabar {

// A path is present when a status query of it, following links, succeeds.
bool path_present(const std::filesystem::path& path);

// Creates the folder and its missing parents with mode 0777 less the umask.
Result<void> create_folder(const std::filesystem::path& folder);

Result<std::string> read_whole_file(const std::filesystem::path& file);

// The whole file as text; content that is not valid UTF-8 is an error.
Result<std::string> read_text_file(const std::filesystem::path& file);

// Writes all of content to an open descriptor, resuming after interruptions.
Result<void> write_all(int fd, std::string_view content, const std::filesystem::path& file);

// Opens for writing with creation and truncation; a new file is readable by its owner only.
Result<void> write_whole_file(const std::filesystem::path& file, std::string_view content);

// Replaces the whole file atomically (a temporary file beside it, flushed, then renamed over
// it), owner-only, so that a reader never meets a half-written file.
Result<void> replace_file(const std::filesystem::path& file, std::string_view content);

} // namespace lumabar
