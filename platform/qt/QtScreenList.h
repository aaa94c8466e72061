#pragma once

#include <QObject>

#include <map>

#include "platform/PointerLocation.h"
#include "platform/ScreenList.h"

class QScreen;

namespace zovovazi {

// The screens of the Qt application. The main screen is the one of the window with keyboard focus, else the
// one under the pointer (where the pointer location last saw it), else the primary screen. Each screen is
// numbered in the order it was first seen, from 1; that number is both its identity and its display number.
// Needs a QGuiApplication.
class QtScreenList final : public ScreenList {
  public:
    explicit QtScreenList(const PointerLocation& pointer);
    ~QtScreenList() override;

    std::vector<ScreenDescription> screens() const override;
    std::optional<ScreenDescription> mainScreen() const override;
    std::uint32_t mainDisplayID() const override;
    ChangeSignal& parametersChanged() override;

  private:
    void watch(QScreen* screen);
    ScreenDescription describe(QScreen* screen) const;
    // The screen whose device pixels hold the point, if any.
    QScreen* screenHolding(const std::optional<Point>& pixel) const;

    const PointerLocation& pointer_;
    QObject context_;  // Owns the connections to the application and its screens.
    ChangeSignal parametersChanged_;
    std::map<const QScreen*, std::uint32_t> numbers_;
    std::uint32_t nextNumber_ = 1;
};

}  // namespace zovovazi
