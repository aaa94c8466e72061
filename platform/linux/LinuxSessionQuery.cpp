/*
 * Builds a fresh snapshot of the session on each call from the screen saver, logind and the
 * supplied function.
 */
#include "platform/linux/LinuxSessionQuery.h"

#include <utility>

#include "platform/linux/LogindClient.h"

namespace zovovazi {

LinuxSessionQuery::LinuxSessionQuery(LogindClient& logind, FrontmostApplication frontmostApplication,
                                     const std::string& displayName)
    : logind_(logind), screenSaver_(displayName), frontmostApplication_(std::move(frontmostApplication)) {}

SessionSnapshot LinuxSessionQuery::currentSession() {
    SessionSnapshot snapshot;
    snapshot.displayAsleep = screenSaver_.displayAsleep();
    if (const auto state = logind_.sessionState()) {
        // Created as soon as logind answers; a property it did not give stays absent instead of
        // being entered as false.
        SessionDictionary& dictionary = snapshot.sessionDictionary.emplace();
        if (state->lockedHint) {
            dictionary.emplace(kSessionScreenIsLockedKey, *state->lockedHint);
        }
        if (state->active) {
            dictionary.emplace(kSessionOnConsoleKey, *state->active);
        }
    }
    // The function may be empty, and calling an empty std::function would throw.
    if (frontmostApplication_) {
        snapshot.frontmostApplicationIdentifier = frontmostApplication_();
    }
    return snapshot;
}

}  // namespace zovovazi
