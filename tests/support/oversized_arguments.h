#pragma once
// A page script for the command channel's limits, shared by its test and its bench: it sends, all
// at once, a 2 MiB argument object, a 10,000-deep array and the widest object under the 1 MiB cap
// (empty arrays at the deepest level the readers look at), each to capture_heartbeat, and calls
// plugin:window|is_maximized one call after another until all three have answered. It answers the
// JSON text {answers: [{ms, answer: value or error text}, ...], windowCalls, slowest (ms)}.

namespace talvane::test_support {

inline constexpr const char* kOversizedArgumentsScript = R"(
    let deep = [];
    for (let i = 1; i < 10000; i++) deep = [deep];
    const timed = (args) => {
      const start = performance.now();
      return window.talvaneShell.invoke('capture_heartbeat', args).then(
        (value) => ({ms: performance.now() - start, answer: value}),
        (error) => ({ms: performance.now() - start, answer: String(error)}));
    };
    const calls = [timed({a: 'x'.repeat(2 * 1024 * 1024)}), timed({a: deep}),
                   timed({a: Array.from({length: 349000}, () => [])})];
    let settled = false;
    const all = Promise.all(calls).then((answers) => { settled = true; return answers; });
    let windowCalls = 0, slowest = 0;
    while (!settled) {
      const start = performance.now();
      await window.talvaneShell.invoke('plugin:window|is_maximized', {});
      slowest = Math.max(slowest, performance.now() - start);
      windowCalls++;
    }
    return JSON.stringify({answers: await all, windowCalls, slowest});
)";

}  // namespace talvane::test_support
