#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MainQueue.h"

struct _XDisplay;  // Xlib's Display
union _XEvent;     // Xlib's XEvent

namespace zovovazi {

// Whether events wait to be read on the connection, in Xlib's queue or on the socket; asks nothing of the
// server and does not wait.
bool hasIncomingEvents(_XDisplay* display);

// One connection to an X display whose events are read on the main queue and handed to every listener, so
// that the objects which keep what X reports by events share one connection and one read source. Each
// wake-up handles every event queued by then; XInput 2 events arrive with their data fetched. The keyboard
// mapping of the connection follows the server's. Without a display nothing is read and nothing is selected.
// Main thread only.
class X11EventConnection {
  public:
    using Listener = std::function<void(const _XEvent&)>;

    // Keeps a listener installed; destroying it removes the listener. It may outlive the connection.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&&) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

      private:
        friend class X11EventConnection;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, std::uint64_t id);
        void reset();
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };

    // Opens the named display, or $DISPLAY when the name is empty, and watches it on the queue.
    X11EventConnection(MainQueue& mainQueue, const std::string& displayName);
    ~X11EventConnection();
    X11EventConnection(const X11EventConnection&) = delete;
    X11EventConnection& operator=(const X11EventConnection&) = delete;

    bool isConnected() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }
    unsigned long rootWindow() const { return root_; }
    // The XInput extension's major opcode, when the server speaks XInput 2.2 with this connection.
    std::optional<int> inputExtensionOpcode() const { return inputOpcode_; }

    // Listeners are called in the order they were added.
    [[nodiscard]] Subscription addListener(Listener listener);

    // Adds core event mask bits to what this connection selects on the window.
    void selectEvents(unsigned long window, long mask);
    // Selects nothing on the window any more; the window may be gone already.
    void forgetWindow(unsigned long window);
    // Adds XInput 2 event types to what this connection selects on the root window for the device (or
    // XIAllDevices, XIAllMasterDevices). Nothing without XInput 2.2.
    void selectInputEvents(int deviceId, std::initializer_list<int> eventTypes);

    // Handles every event that has arrived by now, also those a request of a listener reads meanwhile. It
    // does not wait for the server. Called while a dispatch runs (by a listener), it does nothing: that
    // dispatch goes on with the events.
    void dispatchEvents();
    // After requests outside a dispatch: their replies may have brought events into Xlib's queue, where the
    // read source no longer sees them; a dispatch follows on the queue then.
    void dispatchQueuedEventsLater();

  private:
    MainQueue& mainQueue_;
    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    std::optional<int> inputOpcode_;
    std::shared_ptr<Subscription::Registry> listeners_;
    std::map<unsigned long, long> coreMasks_;
    std::map<int, std::vector<unsigned char>> inputMasks_;
    TaskHandle readable_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool dispatchPosted_ = false;
    bool dispatching_ = false;
};

}  // namespace zovovazi
