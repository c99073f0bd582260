// The simulated picture's frame cost at 1280x720: render (the kept planes, the moving object,
// the noise) and JPEG encode, against the libjpeg-turbo encode of the same frame alone (the
// floor), on one thread. Prints the ratio and the frames per second for scripts/bench.sh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "sim/picture/Picture.h"

namespace {

constexpr picture::Size kSize{1280, 720};

void BM_RenderEncode(benchmark::State& state) {
    picture::Renderer renderer;
    picture::Image image;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        renderer.render(picture::Scene::visible, {}, {12, 0, frame++}, kSize, image);
        benchmark::DoNotOptimize(picture::encodeJpeg(image));
    }
}
BENCHMARK(BM_RenderEncode)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
    picture::Renderer renderer;
    const picture::Image image = renderer.render(picture::Scene::visible, {}, {12, 0, 1}, kSize);
    for (auto _ : state) benchmark::DoNotOptimize(picture::encodeJpeg(image));
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

void BM_RenderOnly(benchmark::State& state) {
    picture::Renderer renderer;
    picture::Image image;
    std::uint64_t frame = 0;
    for (auto _ : state)
        renderer.render(picture::Scene::visible, {}, {12, 0, frame++}, kSize, image);
}
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond);

// A settings change rebuilds the planes: the first frame after one.
void BM_FirstFrameAfterAChange(benchmark::State& state) {
    picture::Renderer renderer;
    picture::Image image;
    s32 focus = 0;
    for (auto _ : state) {
        picture::Settings settings;
        settings.set(1552, focus);
        focus = (focus + 1000) % 60000;
        renderer.render(picture::Scene::visible, settings, {12, 0, 1}, kSize, image);
    }
}
BENCHMARK(BM_FirstFrameAfterAChange)->Unit(benchmark::kMillisecond);

// The two timed in turn in the same iterations, so they meet the same machine state.
void printFigures() {
    using Clock = std::chrono::steady_clock;
    picture::Renderer renderer;
    picture::Image image;
    const picture::Image floorImage =
        renderer.render(picture::Scene::visible, {}, {12, 0, 1}, kSize);
    Clock::duration whole{};
    Clock::duration floor{};
    constexpr int kRounds = 400;
    for (int i = 0; i < kRounds; ++i) {
        const auto a = Clock::now();
        renderer.render(picture::Scene::visible, {}, {12, 0, static_cast<std::uint64_t>(i) + 2},
                        kSize, image);
        benchmark::DoNotOptimize(picture::encodeJpeg(image));
        const auto b = Clock::now();
        benchmark::DoNotOptimize(picture::encodeJpeg(floorImage));
        const auto c = Clock::now();
        whole += b - a;
        floor += c - b;
    }
    const double wholeSeconds = std::chrono::duration<double>(whole).count() / kRounds;
    const double floorSeconds = std::chrono::duration<double>(floor).count() / kRounds;
    std::printf(
        "ratio picture/encode: %.3f (1280x720 render + encode / ENCODE floor: the "
        "libjpeg-turbo encode of the same frame alone)\n",
        wholeSeconds / floorSeconds);
    std::printf("figure picture/fps: %.0f frames/s (1280x720 render + encode on one core)\n",
                1.0 / wholeSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printFigures();
    return 0;
}
