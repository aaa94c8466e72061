#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zovovazi::testing {

// What the fakes saw, in order, for tests that care about the order of calls across services.
class EventLog {
  public:
    void add(std::string event) { events_.push_back(std::move(event)); }
    const std::vector<std::string>& events() const { return events_; }
    void clear() { events_.clear(); }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }

  private:
    std::vector<std::string> events_;
};

}  // namespace zovovazi::testing
