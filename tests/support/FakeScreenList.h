#pragma once

#include "platform/ScreenList.h"

namespace zovovazi::testing {

// Screens a test sets up; a change is announced as the window system would.
class FakeScreenList final : public ScreenList {
  public:
    std::vector<ScreenDescription> screens() const override { return screens_; }
    std::optional<ScreenDescription> mainScreen() const override {
        ++mainScreenQueries;
        return main_;
    }
    std::uint32_t mainDisplayID() const override { return mainDisplayID_; }
    ChangeSignal& parametersChanged() override { return parametersChanged_; }

    // Replaces the screens and the main screen without announcing it.
    void set(std::vector<ScreenDescription> screens, std::optional<ScreenDescription> main) {
        screens_ = std::move(screens);
        main_ = std::move(main);
    }
    // Replaces them and announces the change.
    void change(std::vector<ScreenDescription> screens, std::optional<ScreenDescription> main) {
        set(std::move(screens), std::move(main));
        parametersChanged_.send();
    }
    void setMainDisplayID(std::uint32_t id) { mainDisplayID_ = id; }

    // How often the main screen was asked for: on a real system each question looks through the screens.
    mutable int mainScreenQueries = 0;

  private:
    std::vector<ScreenDescription> screens_;
    std::optional<ScreenDescription> main_;
    std::uint32_t mainDisplayID_ = 1;
    ChangeSignal parametersChanged_;
};

}  // namespace zovovazi::testing
