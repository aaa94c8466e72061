#include "overlay/qt/LaserTrailOverlayView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "overlay/CatwhirlCatController.h"
#include "overlay/LaserTrailController.h"
#include "overlay/MacLaserOverlayState.h"
#include "overlay/qt/MacLaserOverlayView.h"
#include "overlay/qt/OverlayPainting.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

using Kind = LaserTrailParticle::Kind;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kNow = 500;

QImage blankImage(int width = kWidth, int height = kHeight) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool isBlank(const QImage& image) {
    return image == blankImage(image.width(), image.height());
}

class LaserTrailOverlayViewTest : public ::testing::Test {
  protected:
    LaserTrailOverlayViewTest() { trail.renderTimestamp = kNow; }

    QImage render() const {
        QImage image = blankImage();
        QPainter painter(&image);
        paintLaserTrailOverlayView(painter, trail);
        painter.end();
        return image;
    }

    // Samples at the given points, each the given age at the render time.
    void setSamples(const std::vector<Point>& points, double age) {
        trail.samples.clear();
        for (const Point& point : points) {
            trail.samples.push_back({point.x, point.y, kNow - age});
        }
    }

    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    SeededRandomSource random{3};
    LaserTrailController trail{clock, queue, defaults, random};
};

struct Pixel {
    int red, green, blue, alpha;
};

Pixel pixel(const QImage& image, int x, int y) {
    const QColor colour = image.pixelColor(x, y);
    return Pixel{colour.red(), colour.green(), colour.blue(), colour.alpha()};
}

// A particle of the kind at the point, with its whole life ahead of it.
LaserTrailParticle particle(Kind kind, double x, double y, double size, const RgbColor& colour) {
    LaserTrailParticle made;
    made.kind = kind;
    made.x = x;
    made.y = y;
    made.size = size;
    made.life = made.maxLife = 0.5;
    made.color = colour;
    return made;
}

// A horizontal segment along the centres of pixel row 300.
const std::vector<Point> kSegment{{150.5, 300.5}, {250.5, 300.5}};

TEST_F(LaserTrailOverlayViewTest, OneSampleOrTheParticlesStyleDrawsNoRibbon) {
    trail.particles = {particle(Kind::ember, 600, 100, 4, {1, 0.5, 0})};
    const QImage particleOnly = render();
    ASSERT_FALSE(isBlank(particleOnly));

    for (const LaserTrailStyle style : LaserTrailStyle::allCases()) {
        SCOPED_TRACE(style.rawValue());
        trail.style = style;
        setSamples({{300, 300}}, 0);
        EXPECT_EQ(render(), particleOnly);
        if (style == LaserTrailStyle::particles) {
            setSamples(kSegment, 0);
            EXPECT_EQ(render(), particleOnly);
        }
    }
}

TEST_F(LaserTrailOverlayViewTest, SamplesFarApartAreNotJoined) {
    // Two strokes of two samples each, 200 points apart. The plasma draws at any age; at its maximum age
    // it does not jitter.
    const std::vector<Point> points{{100.5, 300.5}, {120.5, 300.5}, {320.5, 300.5}, {340.5, 300.5}};
    for (const LaserTrailStyle style :
         {LaserTrailStyle::etch, LaserTrailStyle::burn, LaserTrailStyle::comet, LaserTrailStyle::plasma}) {
        SCOPED_TRACE(style.rawValue());
        trail.style = style;
        setSamples(points, style == LaserTrailStyle::plasma ? 0.3 : 0);
        const QImage image = render();
        EXPECT_GT(pixel(image, 110, 300).alpha, 100);
        EXPECT_GT(pixel(image, 330, 300).alpha, 100);
        for (int x = 140; x <= 300; x += 10) {
            EXPECT_EQ(pixel(image, x, 300).alpha, 0) << x;
        }
    }
}

TEST_F(LaserTrailOverlayViewTest, EtchSegmentCoolsFromAWhiteCoreToAGroove) {
    trail.style = LaserTrailStyle::etch;
    trail.colorPreset = LaserColorPreset::electricCyan;
    enum class Look { whiteCore, hotEdge, groove, nothing };
    struct Row {
        double age;
        Look look;
    };
    for (const Row& row : {Row{0.1, Look::whiteCore}, Row{0.5, Look::hotEdge}, Row{0.8, Look::groove},
                           Row{1.5, Look::nothing}}) {
        SCOPED_TRACE(row.age);
        setSamples(kSegment, row.age);
        const QImage image = render();
        const Pixel centre = pixel(image, 200, 300);
        switch (row.look) {
            case Look::whiteCore:
                EXPECT_GT(std::min({centre.red, centre.green, centre.blue}), 140);
                break;
            case Look::hotEdge:
                // Orange over the groove, no white: red above green above blue.
                EXPECT_GT(centre.red, 60);
                EXPECT_GT(centre.red, centre.green);
                EXPECT_GT(centre.green, centre.blue);
                EXPECT_LT(centre.blue, 60);
                EXPECT_GT(centre.alpha, 150);
                break;
            case Look::groove: {
                EXPECT_LT(centre.red, 20);
                EXPECT_GT(centre.alpha, 100);
                // The cyan glow reaches beyond the groove.
                const Pixel glow = pixel(image, 200, 302);
                EXPECT_GT(glow.alpha, 0);
                EXPECT_GT(glow.blue, glow.red + 100);
                break;
            }
            case Look::nothing:
                EXPECT_TRUE(isBlank(image));
                break;
        }
    }
}

TEST_F(LaserTrailOverlayViewTest, CometHasAWhiteCoreOnlyOnItsFreshPart) {
    trail.style = LaserTrailStyle::comet;
    trail.colorPreset = LaserColorPreset::classicRed;
    struct Row {
        double life;
        bool core;
    };
    for (const Row& row : {Row{0.45, false}, Row{0.8, true}}) {
        SCOPED_TRACE(row.life);
        setSamples(kSegment, (1 - row.life) * 0.42);
        const Pixel centre = pixel(render(), 200, 300);
        EXPECT_GT(centre.alpha, 80);
        EXPECT_GT(centre.red, 240);
        // Red ribbon: the green channel rises only under the white core.
        EXPECT_EQ(centre.green > 120, row.core) << centre.green;
    }
}

TEST_F(LaserTrailOverlayViewTest, NewestPlasmaSampleLiesOnItsPoint) {
    trail.style = LaserTrailStyle::plasma;
    trail.colorPreset = LaserColorPreset::classicRed;
    // The jitter changes every sixtieth of a second; the last frames are after three weeks of uptime.
    std::vector<double> frames;
    for (int frame = 0; frame < 20; ++frame) {
        frames.push_back(kNow + frame / 60.0);
        frames.push_back(1'814'400.0 + frame / 60.0);
    }
    for (const double now : frames) {
        SCOPED_TRACE(now);
        trail.renderTimestamp = now;
        trail.samples.clear();
        for (int i = 0; i < 8; ++i) {
            trail.samples.push_back({300.5 + 14 * i, 300.5, now - 0.01 * (7 - i)});
        }
        const QImage image = render();
        const Pixel end = pixel(image, 398, 300);
        EXPECT_GT(end.green, 200);  // The white thread ends on the point.
        EXPECT_EQ(pixel(image, 398 + 7, 300).alpha, 0);
        EXPECT_EQ(pixel(image, 398, 300 + 7).alpha, 0);
        EXPECT_EQ(pixel(image, 398, 300 - 7).alpha, 0);
    }
}

// The largest difference of the premultiplied channels (as painted: faint edges' colours are not
// magnified) of the pixels of the first image's rows from firstRow on and the second image's rows from
// firstRow + shift on.
int largestDifference(const QImage& first, const QImage& second, int firstRow = 0, int shift = 0) {
    int largest = 0;
    for (int y = firstRow; y + shift < second.height() && y < first.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(second.constScanLine(y + shift));
        for (int x = 0; x < first.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
        }
    }
    return largest;
}

// The sum of the alpha of every pixel: how much the image covers.
double coverage(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(row[x]);
        }
    }
    return sum;
}

// The trail draws the same shapes as Qt's own strokes: the same colours everywhere, its round ends within a
// little of Qt's, whose flattening of the half circles leaves small ones a little short, and as much painted
// in all (a missing faint layer or a wrong width shows there).
void expectLooksLikeQtsStrokes(const QImage& drawn, const QImage& qtStrokes) {
    EXPECT_LE(largestDifference(drawn, qtStrokes), 20);
    if (coverage(qtStrokes) == 0) {
        EXPECT_EQ(coverage(drawn), 0);
        return;
    }
    EXPECT_NEAR(coverage(drawn) / coverage(qtStrokes), 1, 0.01);
}

// At its maximum age the plasma does not jitter: its lines are Qt's own strokes of the samples' lines, each
// painted once also where it doubles back, crosses itself or leaves the image.
TEST_F(LaserTrailOverlayViewTest, PlasmaAtRestIsQtsStrokesOfItsLines) {
    trail.style = LaserTrailStyle::plasma;
    trail.colorPreset = LaserColorPreset::classicRed;
    struct Row {
        const char* name;
        std::vector<std::vector<Point>> strokes;
    };
    const std::vector<Point> doubledBack{{100.5, 300.5}, {150.5, 300.5}, {100.5, 301.5}};
    for (const Row& row : {
             Row{"a stroke turning back", {doubledBack}},
             Row{"two such strokes in the same rows",
                 {doubledBack, {{400.5, 300.5}, {450.5, 300.5}, {400.5, 301.5}}}},
             Row{"a stroke down across an earlier one",
                 {{{100.5, 300.5}, {250.5, 300.5}}, {{200.5, 100.5}, {200.5, 250.5}, {200.5, 400.5}}}},
             Row{"a stroke up across an earlier one",
                 {{{100.5, 300.5}, {250.5, 300.5}}, {{200.5, 500.5}, {200.5, 350.5}, {200.5, 200.5}}}},
             Row{"a zigzag beyond the top edge",
                 {{{100, 40}, {130, -30}, {160, 45}, {190, -20}, {220, 50}, {250, 10}, {140, 20}}}},
         }) {
        SCOPED_TRACE(row.name);
        trail.samples.clear();
        QPainterPath lines;
        for (const std::vector<Point>& stroke : row.strokes) {
            lines.moveTo(stroke.front().x, stroke.front().y);
            for (const Point& point : stroke) {
                trail.samples.push_back({point.x, point.y, kNow - 0.3});
                lines.lineTo(point.x, point.y);
            }
        }
        QImage expected = blankImage();
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        const RgbColor red = trail.colorPreset.baseColor();
        for (const auto& [colour, width] : {std::pair{toQColor(red, 0.42), 9.0}, std::pair{toQColor(red, 0.85), 2.4},
                                            std::pair{toQColor({1, 1, 1}, 0.95), 1.7}}) {
            painter.strokePath(lines, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        painter.end();
        expectLooksLikeQtsStrokes(render(), expected);
    }
}

// A ribbon segment's layers and a spark's streak are Qt's own strokes of their lines with round caps: short
// and long lines, level, steep and slanting ones off the pixel centres, lines leaving the image, a line of
// no length, and under a painter scaled as for a smaller frame.
TEST_F(LaserTrailOverlayViewTest, SegmentsAndSparksAreQtsRoundCappedStrokesOfTheirLines) {
    trail.colorPreset = LaserColorPreset::electricCyan;
    const RgbColor c = trail.colorPreset.baseColor();
    struct Layer {
        RgbColor colour;
        double opacity;
        double width;
    };
    struct Look {
        const char* name;
        LaserTrailStyle style;
        double age;
        std::vector<Layer> layers;
    };
    // Segments of age 0 draw every layer at full strength; the burn's older one only its soot and char.
    const std::vector<Look> looks{
        {"etch",
         LaserTrailStyle::etch,
         0,
         {{c, 0.22, 4.4}, {{0, 0, 0}, 0.68, 2.5}, {{1.0, 0.42, 0.08}, 0.85, 4.2}, {c, 0.55, 10.5},
          {{1.0, 0.97, 0.8}, 1, 2.2}}},
        {"burn", LaserTrailStyle::burn, 0.9, {{{0.08, 0.05, 0.04}, 0.095, 11}, {{0.18, 0.07, 0.03}, 0.17, 5.2}}},
        {"comet", LaserTrailStyle::comet, 0, {{c, 0.3, 20}, {c, 0.88, 9}, {{1, 1, 1}, 0.85, 3.8}}},
    };
    const std::vector<std::pair<const char*, QLineF>> lines{
        {"short level", QLineF(150.5, 300.5, 162.5, 300.5)},
        {"long slanting", QLineF(100.3, 120.7, 231.9, 197.2)},
        {"long steep", QLineF(420.25, 80.6, 440.8, 238.1)},
        {"leaving the top", QLineF(600.4, 30.2, 640.6, -70.9)},
        {"of no length", QLineF(500.5, 400.5, 500.5, 400.5)},
    };
    const auto renderUnder = [this](const QTransform& transform) {
        QImage image = blankImage();
        QPainter painter(&image);
        painter.setTransform(transform);
        paintLaserTrailOverlayView(painter, trail);
        painter.end();
        return image;
    };
    const auto stroked = [](const QTransform& transform, const QLineF& line, const std::vector<Layer>& layers) {
        QImage image = blankImage();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(transform);
        for (const Layer& layer : layers) {
            QPen pen(toQColor(layer.colour, layer.opacity), layer.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.drawLine(line);
        }
        painter.end();
        return image;
    };
    for (const QTransform& transform : {QTransform(), QTransform::fromScale(960.0 / 1440, 600.0 / 900)}) {
        SCOPED_TRACE(transform.m11());
        for (const auto& [lineName, line] : lines) {
            SCOPED_TRACE(lineName);
            for (const Look& look : looks) {
                SCOPED_TRACE(look.name);
                trail.style = look.style;
                trail.particles.clear();
                setSamples({{line.x1(), line.y1()}, {line.x2(), line.y2()}}, look.age);
                expectLooksLikeQtsStrokes(renderUnder(transform), stroked(transform, line, look.layers));
            }
            // A spark streaks back along its velocity for 0.024 s.
            trail.samples.clear();
            const RgbColor gold{1.0, 0.78, 0.22};
            LaserTrailParticle spark = particle(Kind::spark, line.x1(), line.y1(), 3.2, gold);
            spark.vx = (line.x1() - line.x2()) / 0.024;
            spark.vy = (line.y1() - line.y2()) / 0.024;
            trail.particles = {spark};
            expectLooksLikeQtsStrokes(renderUnder(transform), stroked(transform, line, {{gold, 1, 3.2}}));
        }
    }
}

// Long or wide strokes are painted in bands of rows; where the bands' boundaries fall does not show, also
// for a trail reaching beyond the image.
TEST_F(LaserTrailOverlayViewTest, RibbonsLookTheSameShiftedByWholeRows) {
    constexpr int kShift = 120;
    for (const LaserTrailStyle style :
         {LaserTrailStyle::etch, LaserTrailStyle::burn, LaserTrailStyle::comet, LaserTrailStyle::plasma}) {
        SCOPED_TRACE(style.rawValue());
        trail.style = style;
        const double maxAge = laserTrailMaximumAge(style);
        const auto wave = [&](double shift) {
            trail.samples.clear();
            for (int i = 0; i < 60; ++i) {
                trail.samples.push_back({100 + 10.0 * i, 30 + shift + 60 * std::sin(i / 5.0),
                                         kNow - maxAge * (60 - i) / 61});
            }
        };
        wave(0);
        const QImage atTop = render();
        wave(kShift);
        const QImage shifted = render();
        int painted = 0;
        for (int y = 0; y < kHeight; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(atTop.constScanLine(y));
            painted += static_cast<int>(std::count_if(row, row + kWidth, [](QRgb p) { return qAlpha(p) > 0; }));
        }
        EXPECT_GT(painted, 2000);
        EXPECT_LE(largestDifference(atTop, shifted, 0, kShift), 3);
    }
}

TEST_F(LaserTrailOverlayViewTest, ParticleWithATinyLifeStillFadesByItsLife) {
    LaserTrailParticle ember = particle(Kind::ember, 400, 300, 10, {1, 1, 1});
    struct Row {
        double life;
        double maxLife;
    };
    for (const Row& row : {Row{0.0005, 0.001}, Row{0.0005, 0}}) {
        SCOPED_TRACE(row.maxLife);
        ember.life = row.life;
        ember.maxLife = row.maxLife;
        trail.particles = {ember};
        // a = 0.0005 / 0.01: the ember shows at 0.05 × 0.9 of full opacity.
        const Pixel centre = pixel(render(), 400, 300);
        EXPECT_NEAR(centre.alpha, 0.045 * 255, 3);
    }
}

TEST_F(LaserTrailOverlayViewTest, StarCoversItsTipsAndADotItsDiagonals) {
    LaserTrailParticle dust = particle(Kind::stardust, 400.5, 300.5, 20, {1, 1, 1});  // Radius 20.
    // Full twinkle at the render time.
    dust.phase = std::numbers::pi / 2 - 18 * kNow;
    trail.colorPreset = LaserColorPreset::classicRed;
    for (const bool isStar : {true, false}) {
        SCOPED_TRACE(isStar ? "star" : "dot");
        dust.isStar = isStar;
        trail.particles = {dust};
        const QImage image = render();
        const Pixel tip = pixel(image, 400, 300 - 24);  // Inside the upper tip at 1.6 r, beyond r.
        const Pixel diagonal = pixel(image, 412, 288);  // Within r, beyond the star's inner corner.
        const Pixel& covered = isStar ? tip : diagonal;
        const Pixel& haloOnly = isStar ? diagonal : tip;
        EXPECT_GT(covered.green, 240);
        EXPECT_GT(covered.alpha, 240);
        // The halo alone: the preset's red at 0.28.
        EXPECT_NEAR(haloOnly.alpha, 0.28 * 255, 4);
        EXPECT_LT(haloOnly.green, 80);
    }
}

class LaserSceneTest : public LaserTrailOverlayViewTest {
  protected:
    QImage renderScene(const MacLaserOverlayState& state, QSizeF stage, QSize imageSize) const {
        QImage image = blankImage(imageSize.width(), imageSize.height());
        QPainter painter(&image);
        painter.scale(imageSize.width() / stage.width(), imageSize.height() / stage.height());
        paintMacLaserOverlayView(painter, stage, state, trail, cat, OverlayBackdrop::composited);
        painter.end();
        return image;
    }

    CatwhirlCatController cat{clock, queue, defaults, random};
};

TEST_F(LaserSceneTest, TrailLiesBetweenSpotlightAndPointerAndOutlivesThePointer) {
    trail.style = LaserTrailStyle::comet;
    trail.colorPreset = LaserColorPreset::electricCyan;
    std::vector<Point> stroke;
    for (int x = 100; x <= 400; x += 50) {
        stroke.push_back({static_cast<double>(x), 300});
    }
    setSamples(stroke, 0);
    MacLaserOverlayState state;
    state.isActive = true;
    state.normalizedPoint = {0.5, 0.5};
    state.colorPreset = LaserColorPreset::magenta;
    const QSize size(kWidth, kHeight);

    QImage image = renderScene(state, QSizeF(size), size);
    const Pixel core = pixel(image, 400, 300);
    EXPECT_GT(std::min({core.red, core.green, core.blue}), 250);  // The dot's white core is on top.
    // The ribbon's white core, and its cyan body beside it.
    const auto whiteAt = [](const QImage& scene, int x, int y) {
        const Pixel p = pixel(scene, x, y);
        return std::min({p.red, p.green, p.blue}) > 200;
    };
    EXPECT_TRUE(whiteAt(image, 200, 300));
    const Pixel body = pixel(image, 200, 304);
    EXPECT_GT(body.blue, body.red + 100);

    // The spotlight's dimmer lies under the trail, which shows over it undimmed.
    state.style = LaserPointerStyle::spotlight;
    image = renderScene(state, QSizeF(size), size);
    EXPECT_TRUE(whiteAt(image, 200, 300));
    EXPECT_EQ(pixel(image, 200, 200).alpha, 166);  // The dimmer at 0.65.

    // Once the laser went off the fading trail still shows, alone.
    state.isActive = false;
    image = renderScene(state, QSizeF(size), size);
    EXPECT_TRUE(whiteAt(image, 200, 300));
    EXPECT_EQ(pixel(image, 400, 300 + 20).alpha, 0);  // No dot glow.
    EXPECT_EQ(pixel(image, 200, 200).alpha, 0);
}

// A scene painted for a smaller image is painted at the stage size and scaled; the trail stays in stage
// points under the same transform, so its newest sample stays under the dot.
TEST_F(LaserSceneTest, ScaledSceneKeepsTheNewestSampleUnderTheDot) {
    const QSizeF stage(1440, 900);
    const QSize frame(960, 600);
    trail.style = LaserTrailStyle::comet;
    trail.colorPreset = LaserColorPreset::electricCyan;
    // Newest sample at the pointer's stage point (0.5, 0.5).
    setSamples({{600, 450}, {660, 450}, {720, 450}}, 0);
    MacLaserOverlayState state;
    state.normalizedPoint = {0.5, 0.5};

    state.isActive = true;
    const Pixel dotCore = pixel(renderScene(state, stage, frame), 480, 300);
    EXPECT_GT(std::min({dotCore.red, dotCore.green, dotCore.blue}), 250);

    state.isActive = false;
    const QImage trailOnly = renderScene(state, stage, frame);
    EXPECT_GT(pixel(trailOnly, 480, 300).alpha, 200);     // The ribbon ends under the dot's core...
    EXPECT_EQ(pixel(trailOnly, 480 + 10, 300).alpha, 0);  // ...and not beyond its round cap.
    EXPECT_GT(pixel(trailOnly, 480 - 30, 300).alpha, 200);
}

}  // namespace
}  // namespace zovovazi
