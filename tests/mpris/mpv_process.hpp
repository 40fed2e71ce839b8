#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::mpris::testing {

// The MPRIS plugin of the installed mpv-mpris package (its path differs between
// architectures), or nothing when mpv or the plugin is missing.
std::optional<std::string> mpv_mpris_plugin();

// mpv playing files once through, with no video, no sound device and no user configuration,
// serving MPRIS as org.mpris.MediaPlayer2.mpv on the session bus. Ended by its pid when
// destroyed.
class MpvProcess {
  public:
    MpvProcess(const std::string& plugin, const std::vector<std::string>& files);
    ~MpvProcess();
    MpvProcess(const MpvProcess&) = delete;
    MpvProcess& operator=(const MpvProcess&) = delete;

    void stop();

  private:
    GSubprocess* process_ = nullptr;
};

} // namespace lumabar::mpris::testing
