#pragma once

#include <cstddef>
#include <vector>

namespace zovovazi {

// The newest samples of one measured series. Once it holds kCapacity samples, each new one takes the place
// of the oldest, so adding allocates nothing and a long session cannot grow memory without end.
template <typename Sample>
class SampleRing {
  public:
    static constexpr std::size_t kCapacity = 65'536;
    static_assert((kCapacity & (kCapacity - 1)) == 0, "the ring wraps by masking");

    void append(Sample sample) {
        if (samples_.size() == kCapacity) [[likely]] {
            samples_[next_] = sample;
            next_ = (next_ + 1) & (kCapacity - 1);
            return;
        }
        fill(sample);
    }

    // Forgets the samples; the storage is kept for the next window.
    void clear() {
        samples_.clear();
        next_ = 0;
    }

    // The samples held, in storage order (not in the order they came).
    const std::vector<Sample>& samples() const { return samples_; }

  private:
    // Adds a sample while the ring is not yet full; out of line, so that append() stays small.
    [[gnu::noinline]] void fill(Sample sample) { samples_.push_back(sample); }

    std::vector<Sample> samples_;
    // Where the next sample goes once the ring is full: the place of the oldest.
    std::size_t next_ = 0;
};

}  // namespace zovovazi
