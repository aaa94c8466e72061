#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zovovazi {

// Keys of the session dictionary that the lock test reads.
inline constexpr std::string_view kSessionScreenIsLockedKey = "CGSSessionScreenIsLocked";
inline constexpr std::string_view kSessionOnConsoleKey = "kCGSSessionOnConsoleKey";

// A value of the session dictionary. The keys above hold Booleans when the system fills them; any other kind
// of value is possible and means "not said".
using SessionValue = std::variant<bool, std::int64_t, std::string>;
using SessionDictionary = std::map<std::string, SessionValue, std::less<>>;

// One reading of the user's session.
struct SessionSnapshot {
    // The main display sleeps or shows the screen saver.
    bool displayAsleep = false;
    // Properties of the current session; none when the session could not be asked.
    std::optional<SessionDictionary> sessionDictionary;
    // Identifier of the frontmost application; none when no application is frontmost.
    std::optional<std::string> frontmostApplicationIdentifier;
};

// Asks the system about the user's session: display sleep, lock, console and the frontmost application.
class SessionQuery {
  public:
    virtual ~SessionQuery() = default;

    // One system query, on the main thread. It may block briefly, so callers keep their own limit on how
    // often they ask.
    virtual SessionSnapshot currentSession() = 0;
};

}  // namespace zovovazi
