/*
 * Tests how AtspiAccessibilityTree reads elements from a live window, and what it gives when the
 * application, the bus or the whole accessibility service is not there to answer. The tests on the
 * fixture show a window, take its root element and query that, some after stopping the application
 * or the bus. The last test builds its own session instead, since it needs one without an
 * accessibility bus.
 */
#include "platform/linux/AtspiAccessibilityTree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <chrono>

#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi::testing {
namespace {

using std::chrono::steady_clock;

constexpr std::array<ElementText, 4> kAllTexts{ElementText::title, ElementText::value,
                                               ElementText::description, ElementText::help};

using AtspiAccessibilityTreeTest = AccessibilityDesktopTest;

TEST_F(AtspiAccessibilityTreeTest, ElementsReadTheirNameContentsValueAndDescription) {
    const std::shared_ptr<const AccessibilityElement> root = show({"texts"});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(ElementText::title), "Texts");

    // An empty string and std::nullopt are different results here: the label must have no value at
    // all, while the field's title is present but empty.
    struct Expected {
        std::optional<std::string> title;
        std::optional<std::string> value;
        std::optional<std::string> description;
    };
    const std::vector<Expected> expected = {
        // A read-only field: its text contents, and no name.
        {"", "Page 5 of 8", ""},
        // A label with a description.
        {"Heading", std::nullopt, "Slide 4 of 6"},
        // A slider: its current value.
        {"", "7", ""},
    };
    const auto children = root->children();
    // Fatal, because the loop below indexes children by the size of expected.
    ASSERT_EQ(children.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(children[index]->text(ElementText::title), expected[index].title) << index;
        EXPECT_EQ(children[index]->text(ElementText::value), expected[index].value) << index;
        EXPECT_EQ(children[index]->text(ElementText::description), expected[index].description) << index;
    }
}

TEST_F(AtspiAccessibilityTreeTest, ATreeWhoseApplicationStopsAnsweringEndsWithItsFirstTimeout) {
    tree = AtspiAccessibilityTree::open();
    const std::shared_ptr<const AccessibilityElement> root = show({"deck"});
    ASSERT_NE(root, nullptr);
    // A stopped process still exists but answers nothing, so calls to it cannot finish with a
    // reply.
    ASSERT_EQ(::kill(window->pid(), SIGSTOP), 0);

    const steady_clock::time_point start = steady_clock::now();
    EXPECT_TRUE(root->children().empty());
    for (const ElementText attribute : kAllTexts) {
        EXPECT_EQ(root->text(attribute), std::nullopt);
    }
    // One bound covers children() and the four text() calls together, so the waits may not add up
    // beyond it.
    EXPECT_LT(steady_clock::now() - start, kStalledApplicationBound);
}

TEST_F(AtspiAccessibilityTreeTest, ABusThatGoesAwayLeavesNoElements) {
    const std::shared_ptr<const AccessibilityElement> root = show({"deck"});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(desktop.stopAccessibilityBus());

    EXPECT_EQ(tree->focusedWindow(window->pid()), nullptr);
    EXPECT_TRUE(root->children().empty());
    for (const ElementText attribute : kAllTexts) {
        // Either no text or an empty one is accepted once the bus is gone.
        EXPECT_EQ(root->text(attribute).value_or(""), "");
    }
}

TEST(AtspiAccessibilityTreeWithoutBusTest, NoTreesWithoutAnAccessibilityBus) {
    // A desktop session whose display and session bus publish no accessibility bus.
    XvfbServer display;
    PrivateBus session(PrivateBus::Role::session);
    // If either server had failed to start, open() could return null for that reason and the test
    // would prove nothing.
    ASSERT_TRUE(display.isRunning());
    ASSERT_FALSE(session.address().empty());
    ::setenv("DISPLAY", display.displayName().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");

    EXPECT_EQ(AtspiAccessibilityTree::open(), nullptr);
}

}  // namespace
}  // namespace zovovazi::testing
