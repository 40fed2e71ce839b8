#pragma once

#include "base/error.hpp"

#include <string>

namespace lumabar::updater {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// The updater's two requests. Both run on a worker thread and may block there.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Any status is an answer; only a failed transfer is an error.
    virtual Result<HttpAnswer> get(const std::string& url) = 0;
    // Writes the body of a 2xx answer to the open file descriptor fd.
    virtual Result<void> download(const std::string& url, int fd) = 0;
};

} // namespace lumabar::updater
