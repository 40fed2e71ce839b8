#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace lumabar::fuzz {

// A fresh folder under `base`, removed with everything in it when the process ends normally,
// after a fuzzing run or a replay of the seeds; one a finding stopped is left to look at.
inline std::filesystem::path
scratch_folder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    static std::vector<std::filesystem::path> made;
    std::string name = (base / "lumabar-fuzz-XXXXXX").string();
    if (!mkdtemp(name.data())) abort();
    if (made.empty())
        atexit([] {
            std::error_code ignored;
            for (const auto& folder : made)
                std::filesystem::remove_all(folder, ignored);
        });
    made.emplace_back(name);
    return name;
}

} // namespace lumabar::fuzz
