#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace zovovazi {

// The randomness of the animations: trail sparks, cat entries and behaviour. One draw is a real in [0, 1];
// the helpers derive the other forms from it, so a scripted source in a test controls all of them.
class RandomSource {
  public:
    virtual ~RandomSource() = default;

    // A real in [0, 1].
    virtual double nextUnit() = 0;

    // A real in [low, high].
    double uniform(double low, double high) { return low + (high - low) * nextUnit(); }
    // True or false, each half the time.
    bool coin() { return nextUnit() < 0.5; }
    // An index in [0, count); 0 when count is 0.
    std::size_t index(std::size_t count) {
        if (count == 0) {
            return 0;
        }
        const auto drawn = static_cast<std::size_t>(nextUnit() * static_cast<double>(count));
        return drawn < count ? drawn : count - 1;
    }
};

// A pseudo-random source; the composition root seeds it from the system, tests with a fixed seed.
class SeededRandomSource final : public RandomSource {
  public:
    explicit SeededRandomSource(std::uint64_t seed) : engine_(seed) {}

    double nextUnit() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

  private:
    std::mt19937_64 engine_;
};

}  // namespace zovovazi
