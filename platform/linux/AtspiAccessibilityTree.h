#pragma once

#include <chrono>
#include <memory>

#include "platform/AccessibilityTree.h"

namespace zovovazi {

// The element trees of other applications on the desktop's accessibility bus (AT-SPI 2, through libatspi).
// A process's window is its application's active top-level window. An element's texts are its name (title),
// its text contents, else its current value written as a number (value), its description, and its help text
// where the library reads one (help). Its children come in their order, without menu bars (a menu bar belongs
// to the application rather than to what the window shows) and without elements that are not showing.
//
// Every call waits at most the call timeout (kCallTimeout unless opened with another) for the application. Once a call of a tree takes that long, the
// application counts as not answering and the rest of that tree reads as empty, so a hung application holds
// up its caller by about one timeout. A tree reads at most kMaximumElementsRead elements. Reads that fail
// answer nothing. The library keeps one connection to one bus for the life of the process. Main thread only.
class AtspiAccessibilityTree final : public AccessibilityTree {
  public:
    static constexpr std::chrono::milliseconds kCallTimeout{250};
    static constexpr int kMaximumElementsRead = 1000;

    // The trees of the desktop's accessibility bus; none when that bus cannot be reached (no address is
    // published on the display or the session bus, or nothing listens there). The library has one timeout for
    // the whole process: the last tree opened sets it.
    static std::unique_ptr<AtspiAccessibilityTree> open(std::chrono::milliseconds callTimeout = kCallTimeout);

    std::shared_ptr<const AccessibilityElement> focusedWindow(std::int32_t processIdentifier) override;

  private:
    explicit AtspiAccessibilityTree(std::chrono::milliseconds callTimeout) : callTimeout_(callTimeout) {}

    std::chrono::milliseconds callTimeout_;
};

}  // namespace zovovazi
