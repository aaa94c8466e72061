/*
 * Answers each desktop query with a copy of what the test stored; only the front window lookup
 * also counts its calls.
 */
#include "tests/support/FakeWorkspace.h"

namespace zovovazi::testing {

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
    return frontmost;
}

std::vector<RunningApplication> FakeWorkspace::runningApplications() {
    return running;
}

std::optional<ApplicationWindow> FakeWorkspace::frontWindow(std::int32_t processIdentifier) {
    // Counted before the lookup, so a probe for a process without a window counts too.
    ++frontWindowReads;
    const auto window = windows.find(processIdentifier);
    return window != windows.end() ? std::optional<ApplicationWindow>(window->second) : std::nullopt;
}

std::vector<Rect> FakeWorkspace::screenFrames() {
    return screens;
}

}  // namespace zovovazi::testing
