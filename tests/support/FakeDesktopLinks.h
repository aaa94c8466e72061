/*
 * Each call goes first to the optional event log and then into the list for its kind, and answers
 * with one scripted result shared by both kinds, so refused requests are recorded too.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/DesktopLinks.h"
#include "tests/support/EventLog.h"

namespace zovovazi::testing {

// Records what the receiver hands to the desktop and answers as scripted.
class FakeDesktopLinks final : public DesktopLinks {
  public:
    explicit FakeDesktopLinks(EventLog* log = nullptr) : log_(log) {}

    bool succeeds = true;
    std::vector<std::string> openedURLs;
    std::vector<std::string> revealedPaths;

    bool openURL(const std::string& address) override {
        note("desktop.open " + address);
        openedURLs.push_back(address);
        return succeeds;
    }
    bool revealInFileManager(const std::string& path) override {
        note("desktop.reveal " + path);
        revealedPaths.push_back(path);
        return succeeds;
    }

  private:
    void note(std::string event) {
        if (log_ != nullptr) {
            log_->add(std::move(event));
        }
    }
    // Not owned; may be null, and otherwise must outlive this object.
    EventLog* log_;
};

}  // namespace zovovazi::testing
