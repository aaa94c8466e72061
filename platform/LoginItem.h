#pragma once

namespace zovovazi {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

// Whether the application starts when the user logs in.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
};

}  // namespace zovovazi
