#pragma once

#include <cstddef>
#include <vector>

#include "platform/RandomSource.h"

namespace zovovazi::testing {

// Hands out the scripted draws in order, then repeats the last one (0.5 when none is scripted).
class ScriptedRandomSource final : public RandomSource {
  public:
    ScriptedRandomSource() = default;
    explicit ScriptedRandomSource(std::vector<double> draws) : draws_(std::move(draws)) {}

    void script(std::vector<double> draws) {
        draws_ = std::move(draws);
        next_ = 0;
    }
    std::size_t drawsTaken() const { return taken_; }

    double nextUnit() override {
        ++taken_;
        if (draws_.empty()) {
            return 0.5;
        }
        const double value = draws_[next_ < draws_.size() ? next_ : draws_.size() - 1];
        if (next_ < draws_.size()) {
            ++next_;
        }
        return value;
    }

  private:
    std::vector<double> draws_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
};

}  // namespace zovovazi::testing
