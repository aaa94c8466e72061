// The main screen of two side by side, on Qt's offscreen platform set up with both.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/qt/QtScreenList.h"
#include "tests/support/FakePointerLocation.h"
#include "tests/support/TemporaryDirectory.h"

namespace zovovazi {
namespace {

// The two frames share the edge at x 1280, which belongs to the right one: 1279 is the last column
// on the left. With a device pixel ratio of 1, logical and device coordinates are the same here.
constexpr Rect kLeft{0, 0, 1280, 800};
constexpr Rect kRight{1280, 0, 1920, 1080};

// Creates its own application object because the screens have to be configured beforehand. Qt
// allows one such object at a time, so this test cannot run inside a program that already has one.
TEST(QtScreenListTest, MainScreenIsTheOneUnderThePointerElseThePrimaryOne) {
    const testing::TemporaryDirectory directory;
    const std::string configuration = directory.path() + "/screens.json";
    // The temporary stream closes at the end of the statement, so the file is complete before Qt
    // reads it.
    std::ofstream(configuration) << R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
        {"name": "right", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})";
    // Has to be set before the application is constructed, since that is when the platform plugin
    // is loaded.
    const std::string platform = "offscreen:configfile=" + configuration;
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    // QGuiApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "qt_screen_list_tests";
    char* argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);

    testing::FakePointerLocation pointer;
    const QtScreenList screens(pointer);
    ASSERT_EQ(screens.screens().size(), 2u);

    const struct {
        std::optional<Point> pointer;
        Rect main;
    } cases[] = {
        {Point{100, 100}, kLeft},
        {Point{1279, 799}, kLeft},
        {Point{1280, 0}, kRight},
        {Point{3000, 1000}, kRight},
        // Below the left screen, beside the right one: on neither.
        {Point{100, 900}, kLeft},
        {std::nullopt, kLeft},
    };
    for (const auto& entry : cases) {
        // The screen list was built with this pointer object, so each new location must show in
        // the next query.
        pointer.set(entry.pointer);
        const auto main = screens.mainScreen();
        ASSERT_TRUE(main);
        EXPECT_EQ(main->frame, entry.main)
            << (entry.pointer ? entry.pointer->x : -1) << ", " << (entry.pointer ? entry.pointer->y : -1);
    }
}

}  // namespace
}  // namespace zovovazi
