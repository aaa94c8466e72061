#pragma once

#include <optional>
#include <string>

namespace zovovazi {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// Whether the application starts when the user logs in.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Start at login from now on, or no longer. None on success, else the description of what failed.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

}  // namespace zovovazi
