#pragma once

#include "platform/DesktopLinks.h"

namespace zovovazi {

// The desktop through Qt: only web (https:) and file (file:) addresses go to the desktop's opener
// (xdg-open), every other scheme is refused. A file is revealed by the file manager's D-Bus service
// (org.freedesktop.FileManager1) on the session bus; without that service its folder is opened instead.
class QtDesktopLinks final : public DesktopLinks {
  public:
    bool openURL(const std::string& address) override;
    // True once the request has gone to the file manager (which answers later) or the folder was opened.
    bool revealInFileManager(const std::string& path) override;
};

}  // namespace zovovazi
