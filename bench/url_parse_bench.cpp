// Parse throughput of the URL parser over the web-platform-tests inputs.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

struct Input {
    std::string text;
    std::string base;  // empty: none
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::ifstream in(std::string(TALVANE_TEST_DATA_DIR) + "/wpt-url/urltestdata.json");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Input> out;
        for (const auto& t : nlohmann::json::parse(text.str())) {
            if (!t.is_object()) continue;
            out.push_back({t["input"].get<std::string>(), t.value("base", nlohmann::json()).is_string()
                                                              ? t["base"].get<std::string>()
                                                              : std::string()});
        }
        return out;
    }();
    return all;
}

void parse_wpt_inputs(benchmark::State& state) {
    const auto& all = inputs();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& input : all) {
            auto url = input.base.empty() ? talvane::url::Url::parse(input.text)
                                          : talvane::url::Url::parse(input.text, std::string_view(input.base));
            benchmark::DoNotOptimize(url);
            bytes += input.text.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(parse_wpt_inputs);

void parse_typical_https_url(benchmark::State& state) {
    for (auto _ : state) {
        auto url = talvane::url::Url::parse("https://chat.example.com/channels/1234567890/9876543210?x=1#top");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(parse_typical_https_url);

// A host of many non-ASCII labels ("é.é.…"), `state.range(0)` bytes: up to the IDNA step's bound
// ICU maps it, beyond it the host fails before ICU sees it.
void parse_many_label_non_ascii_host(benchmark::State& state) {
    std::string host;
    while (host.size() + 3 <= static_cast<std::size_t>(state.range(0))) host += "\xC3\xA9.";
    const std::string text = "https://" + host + "/";
    for (auto _ : state) {
        auto url = talvane::url::Url::parse(text);
        benchmark::DoNotOptimize(url);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_many_label_non_ascii_host)->Arg(300)->Arg(1023)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
