#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace zovovazi::testing {

// Input that another program makes on a private X server, as a user's keyboard and mouse would: XTest input
// through a master pointer and keyboard pair of its own ("foreign"), whose XTest devices are not the core
// pair's. The server drops the pair when it resets once its last client has gone, so it lives on this
// object's connection. The same connection watches the raw input of every master device, to tell when input
// of the core pair's XTest devices (another client's synthetic input) has reached the server's clients.
class ForeignInput {
  public:
    explicit ForeignInput(const std::string& displayName);
    ~ForeignInput();
    ForeignInput(const ForeignInput&) = delete;
    ForeignInput& operator=(const ForeignInput&) = delete;

    bool isReady() const { return ready_; }

    // Presses and releases the key of the symbol ("Right", "n"), with Shift held when asked.
    void pressKey(const std::string& keysymName, bool withShift = false);
    // Presses and releases the key of the key code.
    void pressKeyCode(unsigned keyCode);
    // The key code that carries the symbol now.
    unsigned keyCodeOf(const std::string& keysymName);
    // Presses and releases the button.
    void clickButton(int button);
    // Waits until so many key presses and button releases of the core pair's XTest devices have arrived
    // since the last call; false when they do not within the time limit.
    bool awaitCoreSyntheticInput(std::size_t count);

  private:
    struct Connection;

    std::unique_ptr<Connection> connection_;
    bool ready_ = false;
};

}  // namespace zovovazi::testing
