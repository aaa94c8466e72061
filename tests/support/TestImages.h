#pragma once

#include <optional>

#include "platform/Bytes.h"
#include "platform/JpegEncoding.h"

namespace zovovazi::testing {

// An image of one colour (0xRRGGBB); with a second colour, its right half is of that one.
BgrxImage filledImage(int width, int height, std::uint32_t color, std::optional<std::uint32_t> rightHalf = {});

// The colour of one pixel of the image as 0xRRGGBB.
std::uint32_t colorAt(const BgrxImage& image, int x, int y);

// What a JPEG decodes to: its size and its pixels as red, green, blue bytes.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    Bytes rgb;

    // The colour of one pixel as 0xRRGGBB.
    std::uint32_t colorAt(int x, int y) const;
};

// None when the bytes are not a JPEG that TurboJPEG can read.
std::optional<DecodedJpeg> decodeJpeg(const Bytes& jpeg);

// The first value of the JPEG's first quantisation table (the luminance one); none without a table.
std::optional<int> firstLuminanceQuantizer(const Bytes& jpeg);

// Whether two 0xRRGGBB colours differ by at most the tolerance in each channel.
bool colorsMatch(std::uint32_t actual, std::uint32_t expected, int tolerance);

}  // namespace zovovazi::testing
