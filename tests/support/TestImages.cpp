/*
 * Makes plain test images and checks what JPEG encoding did to them. Colours travel as 0xRRGGBB
 * numbers, while the source images hold blue first and the decoded ones red first; the two colorAt
 * functions hide that difference. As JPEG is lossy, decoded colours are best compared through
 * colorsMatch with a tolerance.
 */
#include "tests/support/TestImages.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <memory>

namespace zovovazi::testing {

BgrxImage filledImage(int width, int height, std::uint32_t color, std::optional<std::uint32_t> rightHalf) {
    BgrxImage image = BgrxImage::ofSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The division rounds down, so with an odd width the right part is the wider one: at
            // width 5, columns 0 and 1 get the first colour and 2 to 4 the second.
            const std::uint32_t pixel = rightHalf && x >= width / 2 ? *rightHalf : color;
            std::uint8_t* p = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x) * 4;
            // Lowest byte first: 0x112233 is stored as 33 22 11. The fourth byte keeps what
            // ofSize() gave it.
            p[0] = pixel & 0xFF;
            p[1] = (pixel >> 8) & 0xFF;
            p[2] = (pixel >> 16) & 0xFF;
        }
    }
    return image;
}

std::uint32_t colorAt(const BgrxImage& image, int x, int y) {
    const std::uint8_t* p =
        image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

std::uint32_t DecodedJpeg::colorAt(int x, int y) const {
    // Rows follow each other without padding: at width 4, pixel (1, 2) starts at (2 * 4 + 1) * 3 =
    // 27. The coordinates must lie inside the image.
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[offset]} << 16) | (std::uint32_t{rgb[offset + 1]} << 8) | rgb[offset + 2];
}

std::optional<DecodedJpeg> decodeJpeg(const Bytes& jpeg) {
    const std::unique_ptr<void, int (*)(tjhandle)> decompressor(tjInitDecompress(), tjDestroy);
    if (!decompressor || jpeg.empty()) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(decompressor.get(), data, jpeg.size(), &width, &height, &subsampling, &colorspace) != 0) {
        return std::nullopt;
    }
    DecodedJpeg decoded{width, height, Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
    // The pitch of 0 asks TurboJPEG for tightly packed rows, which the buffer size and
    // DecodedJpeg::colorAt both rely on.
    if (tjDecompress2(decompressor.get(), data, jpeg.size(), decoded.rgb.data(), width, 0, height, TJPF_RGB, 0) != 0) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<int> firstLuminanceQuantizer(const Bytes& jpeg) {
    // Markers after the start of image: FF xx, then a two-byte length, until the table (DQT, FF DB).
    std::size_t position = 2;
    // The bound covers the marker and both length bytes, and ends the search at once for empty
    // input.
    while (position + 4 < jpeg.size() && jpeg[position] == 0xFF) {
        const std::uint8_t marker = jpeg[position + 1];
        const std::size_t length = (std::size_t{jpeg[position + 2]} << 8) | jpeg[position + 3];
        if (marker == 0xDB) {
            // Precision and table number, then 64 values in zig-zag order; 8-bit values here.
            return position + 5 < jpeg.size() ? std::optional<int>(jpeg[position + 5]) : std::nullopt;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // is followed by one at 20.
        position += 2 + length;
    }
    return std::nullopt;
}

bool colorsMatch(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return false;
        }
    }
    return true;
}

}  // namespace zovovazi::testing
