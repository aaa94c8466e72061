#include "platform/JpegEncoding.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/JpegDecoding.h"

namespace zovovazi::testing {
namespace {

// Left half red, right half blue, with the unused byte set, as a capture delivers it.
BgrxImage twoColourImage(int width, int height) {
    BgrxImage image = BgrxImage::ofSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &image.pixels[static_cast<std::size_t>(y * image.bytesPerRow + x * 4)];
            const bool left = x < width / 2;
            pixel[0] = left ? 0x20 : 0xE0;
            pixel[1] = 0x30;
            pixel[2] = left ? 0xE0 : 0x20;
            pixel[3] = 0xFF;
        }
    }
    return image;
}

TEST(JpegEncodingTest, EncodesTheImageAtItsWidthOrScaledKeepingTheProportions) {
    struct Case {
        int width;
        int height;
        int targetWidth;
        int expectedWidth;
        int expectedHeight;
    };
    const std::vector<Case> cases = {
        {960, 600, 960, 960, 600},
        {960, 600, 512, 512, 320},
        {100, 3, 10, 10, 1},
        {1, 2, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth);
        const std::optional<Bytes> jpeg =
            encodeResizedJPEG(twoColourImage(c.width, c.height), c.targetWidth, 0.72);
        ASSERT_TRUE(jpeg.has_value());
        const std::optional<BgrxImage> decoded = decodeJpeg(*jpeg);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, c.expectedWidth);
        EXPECT_EQ(decoded->height, c.expectedHeight);
        if (c.expectedWidth >= 16) {
            EXPECT_TRUE(isNearColor(*decoded, c.expectedWidth / 4, c.expectedHeight / 2, 0xE03020, 12));
            EXPECT_TRUE(isNearColor(*decoded, c.expectedWidth * 3 / 4, c.expectedHeight / 2, 0x2030E0, 12));
        }
    }
}

TEST(JpegEncodingTest, HigherQualityGivesMoreBytes) {
    const BgrxImage image = twoColourImage(320, 200);
    const std::optional<Bytes> low = encodeResizedJPEG(image, 320, 0.1);
    const std::optional<Bytes> high = encodeResizedJPEG(image, 320, 1.0);
    ASSERT_TRUE(low && high);
    EXPECT_LT(low->size(), high->size());
    // Out of range qualities are held to the range.
    EXPECT_EQ(encodeResizedJPEG(image, 320, 7), high);
}

TEST(JpegEncodingTest, NothingForAnEmptyImageOrWidthOrAQualityThatIsNoNumber) {
    const BgrxImage image = twoColourImage(16, 16);
    EXPECT_FALSE(encodeResizedJPEG(image, 0, 0.7));
    EXPECT_FALSE(encodeResizedJPEG(image, -5, 0.7));
    EXPECT_FALSE(encodeResizedJPEG(BgrxImage{}, 16, 0.7));
    EXPECT_FALSE(encodeResizedJPEG(image, 16, std::numeric_limits<double>::quiet_NaN()));
    BgrxImage truncated = image;
    truncated.pixels.resize(truncated.pixels.size() / 2);
    EXPECT_FALSE(encodeResizedJPEG(truncated, 16, 0.7));
}

}  // namespace
}  // namespace zovovazi::testing
