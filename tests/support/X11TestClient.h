#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

struct _XDisplay;  // Xlib's Display

namespace zovovazi::testing {

// A window that the test client creates: each property given is set, the others are left out.
struct X11TestWindow {
    std::optional<std::string> netWmName = std::nullopt;  // bytes of _NET_WM_NAME (UTF8_STRING)
    std::optional<std::string> wmName = std::nullopt;     // bytes of WM_NAME (STRING)
    std::optional<std::int32_t> pid = std::nullopt;
    std::optional<std::string> wmClass = std::nullopt;  // bytes of WM_CLASS
    bool fullScreen = false;
    Rect frame{10, 20, 640, 480};
};

// Another client of the test's X server: it creates the windows and, where no window manager runs, sets the
// root properties that one would. Windows and atoms are X identifiers.
class X11TestClient {
  public:
    explicit X11TestClient(const std::string& displayName);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    unsigned long atom(const char* name) const;
    unsigned long root() const;

    unsigned long create(const X11TestWindow& wanted) const;
    void setTitle(unsigned long window, const std::string& title) const;
    void setActive(unsigned long window) const;
    void setClients(const std::vector<unsigned long>& mappingOrder,
                    const std::vector<unsigned long>& stackingOrder) const;
    void setCurrentDesktop(long desktop) const;
    void destroy(unsigned long window) const;
    // Exchanges the core keyboard's keys that carry the two symbols, as a change of keyboard layout would.
    void swapKeys(const std::string& firstKeysymName, const std::string& secondKeysymName) const;

    // Sends a request to the window manager, as EWMH clients do: a client message to the root window.
    void request(unsigned long window, const char* type, std::vector<long> data) const;

    // Handles this client's events until the condition holds; false when it does not within the time limit.
    bool waitUntil(const std::function<bool()>& condition) const;

    ::_XDisplay* display;

  private:
    void setBytes(unsigned long window, unsigned long property, unsigned long type,
                  const std::string& bytes) const;
    void setItems(unsigned long window, unsigned long property, unsigned long type,
                  const std::vector<unsigned long>& items) const;
    void setWindows(const char* property, const std::vector<unsigned long>& windows) const;
};

}  // namespace zovovazi::testing
