// The avoidance step over 64 moving squares: every record's circle moves a
// little each step and the step repairs its two sorted axis lists and
// rebuilds the neighbour lists. Natively beside Bullet's btAxisSweep3 on the
// same squares with its pair pass (the broadphase's overlapping pairs
// walked), after checking that the two find the same pairs.
#include "ai/avoidable/AIAvoidable.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#if defined(TM_BENCH_BULLET)
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kSquares = 64;

// Cars on a 200 m square of road, each circling slowly about its own
// centre. Positions are whole multiples of 1/8 m and radii 2 m, so no two
// squares come within a broadphase's rounding of just touching.
struct Mover {
    float cx, cz, phase, speed;
    Vector3 At(int step) const {
        const float a = phase + speed * float(step);
        return Vector3{std::round((cx + 6.0f * std::cos(a)) * 8.0f) / 8.0f, 0.0f,
                       std::round((cz + 6.0f * std::sin(a)) * 8.0f) / 8.0f};
    }
};
constexpr float kRadius = 2.0f;

std::vector<Mover> Movers() {
    std::vector<Mover> out;
    uint32_t r = 4242;
    auto next = [&r] {
        r = r * 1664525u + 1013904223u;
        return float(r >> 8) / float(1u << 24);
    };
    for (int i = 0; i < kSquares; ++i)
        out.push_back(Mover{next() * 80.0f, next() * 80.0f, next() * 6.2831853f, 0.02f + next() * 0.05f});
    return out;
}

class Square final : public AIAvoidable {
public:
    bool GetAvoidShape(Vector3& position, float& radius) const override {
        position = at;
        radius = kRadius;
        return true;
    }
    Vector3 at{};
};

struct Ours {
    std::vector<Mover> movers = Movers();
    std::vector<std::unique_ptr<Square>> squares;
    int step = 0;
    Ours() {
        for (int i = 0; i < kSquares; ++i)
            squares.push_back(std::make_unique<Square>());
    }
    void Step() {
        for (int i = 0; i < kSquares; ++i)
            squares[size_t(i)]->at = movers[size_t(i)].At(step);
        AIAvoidable::UpdateAvoidance();
        ++step;
    }
};

void BM_AvoidanceStep64(benchmark::State& state) {
    Ours ours;
    ours.Step();
    size_t pairs = 0;
    for (auto _ : state) {
        ours.Step();
        // The pairs as a driver reads them: every neighbour list walked.
        pairs = 0;
        for (const auto& square : ours.squares) {
            const AIAvoidableList& list = square->GetNeighbours();
            for (const AIAvoidableNode* n = list.First(); n != nullptr; n = list.Next(n))
                ++pairs;
        }
        pairs /= 2;
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_AvoidanceStep64)->Unit(benchmark::kMicrosecond);

#if defined(TM_BENCH_BULLET)
using Pairs = std::set<std::pair<int, int>>;

// The pairs the neighbour lists hold, by index.
Pairs OurPairs(const std::vector<std::unique_ptr<Square>>& squares) {
    Pairs out;
    for (int i = 0; i < int(squares.size()); ++i) {
        const AIAvoidableList& list = squares[size_t(i)]->GetNeighbours();
        for (const AIAvoidableNode* n = list.First(); n != nullptr; n = list.Next(n))
            for (int j = i + 1; j < int(squares.size()); ++j)
                if (n->avoidable == squares[size_t(j)].get()) out.insert({i, j});
    }
    return out;
}

struct Bullet {
    std::vector<Mover> movers = Movers();
    btAxisSweep3 sweep{btVector3(-20, -10, -20), btVector3(100, 10, 100), kSquares + 1};
    std::vector<btBroadphaseProxy*> proxies;
    std::vector<int> ids = std::vector<int>(kSquares);
    int step = 0;
    Bullet() {
        for (int i = 0; i < kSquares; ++i) {
            ids[size_t(i)] = i;
            const Vector3 p = movers[size_t(i)].At(0);
            proxies.push_back(sweep.createProxy(Min(p), Max(p), 0, &ids[size_t(i)], 1, 1, nullptr));
        }
    }
    static btVector3 Min(const Vector3& p) { return btVector3(p.x - kRadius, -1, p.z - kRadius); }
    static btVector3 Max(const Vector3& p) { return btVector3(p.x + kRadius, 1, p.z + kRadius); }
    void Step() {
        for (int i = 0; i < kSquares; ++i) {
            const Vector3 p = movers[size_t(i)].At(step);
            sweep.setAabb(proxies[size_t(i)], Min(p), Max(p), nullptr);
        }
        sweep.calculateOverlappingPairs(nullptr);
        ++step;
    }
    Pairs Found() {
        Pairs out;
        btOverlappingPairCache* cache = sweep.getOverlappingPairCache();
        for (int k = 0; k < cache->getNumOverlappingPairs(); ++k) {
            const btBroadphasePair& pair = cache->getOverlappingPairArray()[k];
            int a = *static_cast<int*>(pair.m_pProxy0->m_clientObject);
            int b = *static_cast<int*>(pair.m_pProxy1->m_clientObject);
            out.insert({std::min(a, b), std::max(a, b)});
        }
        return out;
    }
};

void BM_BulletAxisSweep64(benchmark::State& state) {
    // Both find the same pairs over the first hundred steps.
    {
        Ours ours;
        Bullet bullet;
        for (int s = 0; s < 100; ++s) {
            ours.Step();
            bullet.Step();
            if (OurPairs(ours.squares) != bullet.Found()) {
                state.SkipWithError("Bullet and the avoidance step found different pairs");
                return;
            }
        }
    }
    Bullet bullet;
    bullet.Step();
    size_t pairs = 0;
    for (auto _ : state) {
        bullet.Step();
        // Every overlapping pair walked.
        btOverlappingPairCache* cache = bullet.sweep.getOverlappingPairCache();
        pairs = 0;
        for (int k = 0; k < cache->getNumOverlappingPairs(); ++k)
            pairs += cache->getOverlappingPairArray()[k].m_pProxy0 != nullptr ? 1 : 0;
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_BulletAxisSweep64)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
