#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi::testing {

// What an X client saw, one text per event: "down space +Shift", "up Control_L +Control", "down button 5".
using XEvents = std::vector<std::string>;

// A client of a private X server that sees what reaches the user: a window over the whole screen that has
// the keyboard focus and records key and wheel button events as text.
class XEventObserver {
  public:
    explicit XEventObserver(const std::string& displayName);
    ~XEventObserver();
    XEventObserver(const XEventObserver&) = delete;
    XEventObserver& operator=(const XEventObserver&) = delete;

    // The window is mapped and has the focus.
    bool isReady() const { return ready_; }

    // Everything that arrived since the last call. Input sent by another client may still be on its way when
    // that client's call returns: this waits for the expected number of events first, then posts a marker
    // key of its own and collects up to the marker, so that what came along with them is counted too.
    XEvents takeEvents(std::size_t expected);

    std::pair<int, int> pointerPosition();
    // Waits until the pointer is at the position; false when it does not get there within the time limit.
    bool awaitPointerAt(std::pair<int, int> position);

    // Exchanges the keys that carry the two key symbols, as a change of keyboard layout would.
    void swapKeys(unsigned long firstKeysym, unsigned long secondKeysym);

  private:
    struct Connection;

    std::unique_ptr<Connection> connection_;
    bool ready_ = false;
};

// The events of one press of an unmodified key, by its key symbol name.
XEvents keyPressEvents(const std::string& keysymName);
// The events of count clicks of the button.
XEvents buttonClickEvents(int button, int count);

}  // namespace zovovazi::testing
