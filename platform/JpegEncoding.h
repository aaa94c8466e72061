#pragma once

#include <cstdint>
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

// The image at the width, its height keeping the proportions (truncated, at least 1 pixel), as a baseline
// JPEG with 4:2:0 chroma at the quality (0 to 1, rounded to hundredths). An image already of that width is
// encoded as it is. None when the image is empty or the width below 1. Safe to call from any thread.
std::optional<Bytes> encodeResizedJPEG(const BgrxImage& image, int targetWidth, double quality);

}  // namespace zovovazi
