/*
 * Answers which screens exist and which one counts as main, asking Qt afresh on each call and
 * storing only the numbers it gave the screens. The constructor numbers the screens present and
 * connects to the application's signals, so that numbers and change notices follow screens that
 * come, go, move or resize. A description carries the screen's frame as Qt reports it and again
 * multiplied by the device pixel ratio; the second is what the pointer's position is compared
 * with.
 */
#include "platform/qt/QtScreenList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "platform/qt/QtGeometry.h"

namespace zovovazi {

QtScreenList::QtScreenList(const PointerLocation& pointer) : pointer_(pointer) {
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
        watch(screen);
        parametersChanged_.send();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context_, [this](QScreen* screen) {
        // The map is keyed by address, and emplace never overwrites: without this, a later screen
        // at the same address would keep the old number.
        numbers_.erase(screen);
        parametersChanged_.send();
    });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &context_,
                     [this](QScreen*) { parametersChanged_.send(); });
}

QtScreenList::~QtScreenList() = default;

void QtScreenList::watch(QScreen* screen) {
    numbers_.emplace(screen, nextNumber_++);
    QObject::connect(screen, &QScreen::geometryChanged, &context_,
                     [this](const QRect&) { parametersChanged_.send(); });
}

ScreenDescription QtScreenList::describe(QScreen* screen) const {
    const auto number = numbers_.find(screen);
    const std::uint32_t id = number == numbers_.end() ? 0 : number->second;
    ScreenDescription description;
    description.identity = id;
    description.frame = fromQRect(screen->geometry());
    description.displayID = id;
    const QRect geometry = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    description.pixelFrame = Rect{std::round(geometry.x() * ratio), std::round(geometry.y() * ratio),
                                  std::round(geometry.width() * ratio), std::round(geometry.height() * ratio)};
    return description;
}

QScreen* QtScreenList::screenHolding(const std::optional<Point>& pixel) const {
    if (!pixel) {
        return nullptr;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        const Rect frame = describe(screen).pixelFrame;
        // The right and bottom edges are excluded, so a pointer at x 1920 belongs to the screen
        // that starts there, not to the one spanning 0 to 1920.
        if (pixel->x >= frame.x && pixel->x < frame.x + frame.width && pixel->y >= frame.y &&
            pixel->y < frame.y + frame.height) {
            return screen;
        }
    }
    return nullptr;
}

std::vector<ScreenDescription> QtScreenList::screens() const {
    std::vector<ScreenDescription> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        result.push_back(describe(screen));
    }
    return result;
}

std::optional<ScreenDescription> QtScreenList::mainScreen() const {
    QScreen* screen = nullptr;
    if (QWindow* focus = QGuiApplication::focusWindow()) {
        screen = focus->screen();
    }
    if (screen == nullptr) {
        screen = screenHolding(pointer_.position());
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    return describe(screen);
}

// Goes by the primary screen alone, so it can differ from what mainScreen() reports while the
// focus or the pointer is elsewhere. 0 means no screen or an unnumbered one, as numbering starts
// at 1.
std::uint32_t QtScreenList::mainDisplayID() const {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return 0;
    }
    const auto number = numbers_.find(primary);
    return number == numbers_.end() ? 0 : number->second;
}

ChangeSignal& QtScreenList::parametersChanged() {
    return parametersChanged_;
}

}  // namespace zovovazi
