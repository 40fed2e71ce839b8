#pragma once

#include <string>
#include <string_view>

namespace lumabar::updater {

// What the placeholders of an endpoint template stand for.
struct EndpointValues {
    std::string_view current_version;
    std::string_view target; // "linux"
    std::string_view arch;   // "x86_64", "aarch64"
};

// "%7B" -> "{" and so on; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The request URL: the template percent-decoded, then "{{current_version}}", "{{target}}" and
// "{{arch}}" replaced.
std::string endpoint_url(std::string_view encoded_template, const EndpointValues& values);

// The architecture this program was built for, as update manifests name it.
std::string_view build_arch();

} // namespace lumabar::updater
