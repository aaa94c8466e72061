#pragma once

#include <QApplication>

namespace zovovazi::testing {

// One application for the whole test executable, on the platform CTest chose (offscreen or xcb). It is never
// destroyed: Qt's own globals are gone by the time static objects are, and a static application would crash
// in its destructor at exit.
inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "zovovazi_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* const application = new QApplication(argc, argv);
    return *application;
}

}  // namespace zovovazi::testing
