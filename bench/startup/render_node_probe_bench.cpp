// What the start-up pays to decide how web views paint: the machine's render nodes read and the
// decision taken (done once per process, before the first web view).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "shell/render_node_probe.h"

namespace {

void probe_and_decide(benchmark::State& state) {
    for (auto _ : state) {
        const auto facts = talvane::shell::probe_graphics({}, std::getenv("LIBGL_ALWAYS_SOFTWARE"));
        benchmark::DoNotOptimize(talvane::shell::rendering_for(facts));
    }
}
BENCHMARK(probe_and_decide)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
