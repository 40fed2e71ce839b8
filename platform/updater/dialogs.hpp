#pragma once

#include <functional>
#include <string>

namespace lumabar::updater {

struct Question {
    std::string title;
    std::string message;
};

// Yes/No questions to the user. The answer comes later, on the main loop; closing the dialog
// any other way answers No.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void ask(const Question& question, std::function<void(bool yes)> answer) = 0;
};

} // namespace lumabar::updater
