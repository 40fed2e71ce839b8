#pragma once

#include "platform/host/app.hpp"
#include "platform/updater/dialogs.hpp"

#include <string>

namespace lumabar::gtk {

// The updater's Yes/No questions as GTK message dialogs, above the program's always-on-top
// windows and with the keyboard focus.
class UpdateDialogs final : public updater::Dialogs {
  public:
    // The dialogs belong to the window labelled parent_label, when there is one.
    UpdateDialogs(host::App& app, std::string parent_label);

    void ask(const updater::Question& question, std::function<void(bool yes)> answer) override;

  private:
    host::App& app_;
    std::string parent_label_;
};

} // namespace lumabar::gtk
