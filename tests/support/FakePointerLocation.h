#pragma once

#include "platform/PointerLocation.h"

namespace zovovazi::testing {

// A pointer that is wherever the test puts it.
class FakePointerLocation final : public PointerLocation {
  public:
    std::optional<Point> position() const override { return position_; }
    void set(std::optional<Point> position) { position_ = position; }

  private:
    std::optional<Point> position_;
};

}  // namespace zovovazi::testing
