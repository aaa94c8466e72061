#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bytes.h"

namespace zovovazi {

// An image of 32-bit pixels whose bytes lie in the order blue, green, red, unused: what an X server of
// 24 or 32 bits depth hands out, and Qt's RGB32 on a little-endian machine.
struct BgrxImage {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;

    // An image of the size with rows packed tight and every byte 0.
    static BgrxImage ofSize(int width, int height);
};

// Scales frame after frame into one buffer, taken anew only while an earlier result is still held.
class RecyclingScaler {
  public:
    // The image averaged down (or blown up) to the size with a box filter; an empty image when either size
    // is below 1 or the source holds no pixels.
    std::shared_ptr<const BgrxImage> scale(const BgrxImage& image, int width, int height);

  private:
    std::shared_ptr<BgrxImage> buffer_;
};

// The image at the width, its height keeping the proportions (truncated, at least 1 pixel), as a baseline
// JPEG with 4:2:0 chroma at the quality (0 to 1, rounded to hundredths). An image already of that width is
// encoded as it is. None when the image is empty or the width below 1. Safe to call from any thread.
std::optional<Bytes> encodeResizedJPEG(const BgrxImage& image, int targetWidth, double quality);

}  // namespace zovovazi
