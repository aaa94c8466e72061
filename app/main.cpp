#include <QApplication>

#include <cstdlib>

#include "platform/qt/QtMainQueue.h"

namespace {

// Without a display the receiver still serves its network links, on Qt's offscreen platform.
void chooseHeadlessPlatformWhenNoDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool hasDisplay = (display != nullptr && display[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    if (!hasDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    chooseHeadlessPlatformWhenNoDisplay();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    zovovazi::QtMainQueue mainQueue;
    return QApplication::exec();
}
