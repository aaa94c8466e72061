/*
 * Encodes generated images to JPEG at a chosen width and decodes them again to check size, colour
 * and quantization, then tests the scaler directly. Images hold four bytes per pixel in the order
 * blue, green, red, unused, which is why the checks index the pixel bytes as they do. The scaler
 * hands out shared frames and reuses a buffer once its holder lets go.
 */
#include "platform/JpegEncoding.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/TestImages.h"

namespace zovovazi {
namespace {

using testing::colorsMatch;
using testing::decodeJpeg;
using testing::filledImage;
using testing::firstLuminanceQuantizer;

struct SizeCase {
    int width;
    int height;
    int targetWidth;
    int expectedHeight;

    // The test framework finds this by argument-dependent lookup and uses it to describe a failing
    // parameter.
    friend void PrintTo(const SizeCase& c, std::ostream* os) {
        *os << c.width << "x" << c.height << " at " << c.targetWidth;
    }
};

class JpegSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(JpegSizeTest, KeepsTheProportionsAtTheWidth) {
    const SizeCase& c = GetParam();
    const auto jpeg = encodeResizedJPEG(filledImage(c.width, c.height, 0x336699), c.targetWidth, 0.68);
    ASSERT_TRUE(jpeg);
    const auto decoded = decodeJpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.targetWidth);
    EXPECT_EQ(decoded->height, c.expectedHeight);
}

// The height is scaled by the same factor as the width: 982 * 960 / 1512 is 623.5 and gives 623,
// and 3 * 512 / 1200 is 1.28 and gives 1. The last case enlarges the image.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegSizeTest,
                         ::testing::Values(SizeCase{1920, 1080, 960, 540}, SizeCase{1920, 1080, 512, 288},
                                           SizeCase{1512, 982, 960, 623}, SizeCase{960, 540, 960, 540},
                                           SizeCase{1200, 3, 512, 1}, SizeCase{640, 400, 1280, 800}));

TEST(JpegEncodingTest, ColoursSurviveScalingAndEncoding) {
    const auto jpeg = encodeResizedJPEG(filledImage(1920, 1080, 0xE02020, 0x2040D0), 960, 0.68);
    ASSERT_TRUE(jpeg);
    const auto decoded = decodeJpeg(*jpeg);
    ASSERT_TRUE(decoded);
    // The two points lie in the middle of the left and right halves of the 960x540 result, far
    // from the edge where the colours blend. The tolerance of 10 allows for lossy encoding.
    EXPECT_TRUE(colorsMatch(decoded->colorAt(240, 270), 0xE02020, 10)) << std::hex << decoded->colorAt(240, 270);
    EXPECT_TRUE(colorsMatch(decoded->colorAt(720, 270), 0x2040D0, 10)) << std::hex << decoded->colorAt(720, 270);
}

TEST(JpegEncodingTest, QualityChoosesTheQuantisationTables) {
    const BgrxImage image = filledImage(64, 48, 0x808080);
    // The values agree with the usual libjpeg scaling of a base entry of 16: quality 50 keeps 16,
    // 68 scales it by 64% to 10, and 78 by 44% to 7.
    for (const auto& [quality, expected] : {std::pair{0.68, 10}, std::pair{0.78, 7}, std::pair{0.5, 16}}) {
        const auto jpeg = encodeResizedJPEG(image, 64, quality);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(firstLuminanceQuantizer(*jpeg), expected) << quality;
    }
}

TEST(JpegEncodingTest, NothingComesOfNoPixelsOrNoWidth) {
    EXPECT_FALSE(encodeResizedJPEG(BgrxImage{}, 960, 0.68));
    EXPECT_FALSE(encodeResizedJPEG(filledImage(64, 48, 0), 0, 0.68));
    BgrxImage truncated = filledImage(64, 48, 0);
    // The image still claims 64x48 pixels, which need 12288 bytes, so reading by its dimensions
    // would run past the buffer.
    truncated.pixels.resize(100);
    EXPECT_FALSE(encodeResizedJPEG(truncated, 32, 0.68));
    RecyclingScaler scaler;
    // Unlike the encoder, the scaler reports unusable input with a frame that has no pixels, so
    // the result can be dereferenced.
    EXPECT_TRUE(scaler.scale(truncated, 32, 24)->pixels.empty());
    EXPECT_TRUE(scaler.scale(filledImage(64, 48, 0), 0, 24)->pixels.empty());
}

TEST(JpegEncodingTest, ScalingAveragesWithABox) {
    RecyclingScaler scaler;
    // Each output pixel covers a 2x2 block of one colour, so black and white stay unmixed; byte 4
    // is the blue of the second pixel.
    const auto scaled = scaler.scale(filledImage(4, 2, 0x000000, 0xFFFFFF), 2, 1);
    ASSERT_EQ(scaled->width, 2);
    ASSERT_EQ(scaled->height, 1);
    EXPECT_EQ(scaled->pixels[0], 0);
    EXPECT_EQ(scaled->pixels[4], 0xFF);
    const auto mixed = scaler.scale(filledImage(2, 2, 0x000000, 0xFFFFFF), 1, 1);
    // Half black and half white averages 127.5, and the tolerance accepts either rounding.
    EXPECT_NEAR(mixed->pixels[1], 0x80, 1);
}

TEST(JpegEncodingTest, AScaledFrameStillHeldIsNeverOverwritten) {
    RecyclingScaler scaler;
    const auto held = scaler.scale(filledImage(8, 8, 0x0000FF), 4, 4);
    auto next = scaler.scale(filledImage(8, 8, 0xFF0000), 4, 4);
    EXPECT_EQ(held->pixels[0], 0xFF);
    EXPECT_EQ(next->pixels[2], 0xFF);
    // Once no one holds a result, its buffer takes the next frame.
    const BgrxImage* buffer = next.get();
    // The release must come before the next call, or the scaler would have to use another buffer.
    // The raw pointer is kept for comparing addresses.
    next.reset();
    const auto reused = scaler.scale(filledImage(8, 8, 0x00FF00), 4, 4);
    EXPECT_EQ(reused.get(), buffer);
    EXPECT_EQ(reused->pixels[1], 0xFF);
    EXPECT_EQ(held->pixels[0], 0xFF);
}

}  // namespace
}  // namespace zovovazi
