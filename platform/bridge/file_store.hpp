#pragma once

#include "app_config.hpp"
#include "base/error.hpp"

#include <string>
#include <string_view>

namespace lumabar::bridge {

// Text files by bare name in the application-data folder, admitted by the file scope.
class FileStore {
  public:
    FileStore(const AppConfig& config, std::string folder);

    Result<std::string> read(std::string_view name) const;
    // Replaces the whole file atomically (temporary file beside it, flush, rename), owner-only,
    // so a reader never meets a half-written file.
    Result<void> write(std::string_view name, std::string_view contents) const;
    const std::string& folder() const { return folder_; }

  private:
    Result<std::string> resolve(std::string_view name) const;

    const AppConfig& config_;
    std::string folder_;
};

} // namespace lumabar::bridge
