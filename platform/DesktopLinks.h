#pragma once

#include <string>

namespace zovovazi {

// Hands addresses and files to the user's desktop: a web page or folder in its default application, a file
// shown selected in the file manager. Main thread only.
class DesktopLinks {
  public:
    virtual ~DesktopLinks() = default;
    // Opens the address; false when it is refused or cannot be handed on.
    virtual bool openURL(const std::string& address) = 0;
    // Shows the file at the absolute path in the file manager; false when it cannot be handed on.
    virtual bool revealInFileManager(const std::string& path) = 0;
};

}  // namespace zovovazi
