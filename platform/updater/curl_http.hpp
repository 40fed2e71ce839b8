#pragma once

#include "http.hpp"

#include <cstdint>

namespace lumabar::updater {

struct HttpLimits {
    long connect_seconds = 15;
    // A transfer that moves no byte for this long is given up.
    long stall_seconds = 30;
    std::uint64_t manifest_bytes = 1 << 20;
    std::uint64_t download_bytes = std::uint64_t{512} << 20;
};

// libcurl, http and https only (redirects too).
class CurlHttp final : public HttpClient {
  public:
    explicit CurlHttp(HttpLimits limits = {});
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    Result<HttpAnswer> get(const std::string& url) override;
    Result<void> download(const std::string& url, int fd) override;

  private:
    HttpLimits limits_;
};

} // namespace lumabar::updater
