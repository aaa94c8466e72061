/*
 * Times how long one repaint of a full laser trail takes in each style, relative to drawing the
 * same number of plain circles. CappedTrail fills a controller's lists directly instead of moving
 * a pointer, so the load is identical on every run. The render benchmark and the baseline both
 * paint into an in-memory image of the stage's size. The baseline is registered statically, while
 * main adds one benchmark per style and pairs each with a ratio goal before handing over to the
 * runner.
 */
#include <benchmark/benchmark.h>


#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

#include "bench/OffscreenQtRatios.h"
#include "overlay/LaserTrailController.h"
#include "overlay/qt/LaserTrailOverlayView.h"
#include "platform/JsonUserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"

namespace zovovazi {
namespace {

constexpr int kStageWidth = 1440;
constexpr int kStageHeight = 900;
constexpr double kNow = 1000;
constexpr double kCircleRadius = 3;
// Must spell the name that BENCHMARK derives from the function below, because the goals refer to
// the baseline by this string.
constexpr const char* kBaseline = "BM_PlainCircles";
// Each style's drawing may take at most this many times the baseline.
constexpr double kGoalRatio = 10;

// A trail at its caps: 260 samples on a wave across the stage, about 5 to 20 points apart, their ages
// spread over the style's maximum age; and 140 particles of the style's kind near them, their lives
// spread over their span. The comet makes no particles.
struct CappedTrail {
    explicit CappedTrail(LaserTrailStyle style) {
        trail.style = style;
        trail.renderTimestamp = kNow;
        const double maxAge = laserTrailMaximumAge(style);
        for (std::size_t i = 0; i < kMaxLaserTrailSamples; ++i) {
            const double t = static_cast<double>(i);
            // Samples go in oldest first. Dividing by the cap plus one keeps each age strictly
            // between zero and the maximum: with 260 samples the first is 260/261 of the maximum
            // old and the last 1/261, so none sits exactly on either limit.
            const double age = maxAge * static_cast<double>(kMaxLaserTrailSamples - i) /
                               static_cast<double>(kMaxLaserTrailSamples + 1);
            trail.samples.push_back({200 + 4 * t, 450 + 180 * std::sin(t / 12), kNow - age});
        }
        if (style == LaserTrailStyle::comet) {
            return;
        }
        using Kind = LaserTrailParticle::Kind;
        const Kind kind = style == LaserTrailStyle::burn        ? Kind::ember
                          : style == LaserTrailStyle::particles ? Kind::stardust
                                                                : Kind::spark;
        for (std::size_t i = 0; i < kMaxLaserTrailParticles; ++i) {
            // Multiplying before the integer division spreads the particles along the whole trail:
            // with 140 particles and 260 samples, particle 1 takes sample 1, particle 2 sample 3
            // and particle 139 sample 258, so the index stays in range.
            const LaserTrailSample& near = trail.samples[i * kMaxLaserTrailSamples / kMaxLaserTrailParticles];
            const double t = static_cast<double>(i);
            LaserTrailParticle particle;
            particle.kind = kind;
            particle.x = near.x + 6 * std::cos(t);
            particle.y = near.y + 6 * std::sin(t);
            particle.vx = 90 * std::cos(2 * t);
            particle.vy = 90 * std::sin(2 * t);
            particle.size = 3;
            particle.maxLife = 0.5;
            // Adding one keeps the first particle from having no life left; the last one has its
            // full 0.5, equal to maxLife.
            particle.life = 0.5 * (t + 1) / static_cast<double>(kMaxLaserTrailParticles);
            particle.color = {1.0, 0.78, 0.22};
            particle.isStar = i % 3 == 0;
            particle.phase = std::fmod(t, 6.28);
            trail.particles.push_back(particle);
        }
    }

    // Members are initialised in declaration order, so the clock has to precede the queue, and all
    // four services the trail they are passed to.
    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    SeededRandomSource random{1};
    LaserTrailController trail{clock, queue, defaults, random};
};

QImage stageImage() {
    QImage image(kStageWidth, kStageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void BM_LaserTrailRender(benchmark::State& state, LaserTrailStyle style) {
    const CappedTrail capped(style);
    QImage image = stageImage();
    for (auto _ : state) {
        // The image is made once and not cleared between passes, so neither its allocation nor a
        // fill counts towards the time; each pass paints over the previous one. Ending the painter
        // before the pixels are read completes the drawing inside the timed loop.
        QPainter painter(&image);
        paintLaserTrailOverlayView(painter, capped.trail);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples"] = static_cast<double>(capped.trail.samples.size());
    state.counters["particles"] = static_cast<double>(capped.trail.particles.size());
}

// The baseline: as many shapes as a capped trail holds, as filled antialiased circles at the positions of
// the etch trail's samples and particles.
void BM_PlainCircles(benchmark::State& state) {
    // Etch is a style that has particles, so both lists are full and the baseline draws 260 + 140
    // = 400 circles. Their centres are collected before timing starts.
    const CappedTrail capped(LaserTrailStyle::etch);
    std::vector<QPointF> centres;
    for (const LaserTrailSample& sample : capped.trail.samples) {
        centres.emplace_back(sample.x, sample.y);
    }
    for (const LaserTrailParticle& particle : capped.trail.particles) {
        centres.emplace_back(particle.x, particle.y);
    }
    QImage image = stageImage();
    const QColor colour = QColor::fromRgbF(1.0f, 0.16f, 0.16f, 0.8f);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const QPointF& centre : centres) {
            painter.drawEllipse(centre, kCircleRadius, kCircleRadius);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["shapes"] = static_cast<double>(centres.size());
}
BENCHMARK(BM_PlainCircles);

}  // namespace
}  // namespace zovovazi

int main(int argc, char** argv) {
    using zovovazi::LaserTrailStyle;
    std::vector<zovovazi::bench::RatioGoal> goals;
    for (const LaserTrailStyle style : LaserTrailStyle::allCases()) {
        // The same string registers the benchmark and names it in its goal, so the two can't drift
        // apart. Looping over allCases gives a newly added style its benchmark and goal without a
        // change here.
        const std::string name = "BM_LaserTrailRender/" + std::string(style.rawValue());
        benchmark::RegisterBenchmark(name.c_str(), zovovazi::BM_LaserTrailRender, style);
        goals.push_back({name, zovovazi::kBaseline, zovovazi::kGoalRatio});
    }
    return zovovazi::bench::runOffscreenQtBenchmarksWithRatios(argc, argv, goals);
}
