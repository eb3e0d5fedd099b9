// Helpers of the capture test pages: a share that counts and sizes its video packets, keeps the
// statuses and acknowledges every frame; a colour that changes on every animation frame so that
// the screen keeps changing; the body's last report.
"use strict";
const capturePage = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),

  async jpegSize(buffer) {
    const bytes = new Uint8Array(buffer);
    const soi = bytes[0] === 0xff && bytes[1] === 0xd8;
    const eoi = bytes[bytes.length - 2] === 0xff && bytes[bytes.length - 1] === 0xd9;
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
    return { bytes: bytes.length, soi, eoi, width: bitmap.width, height: bitmap.height };
  },

  share(shell, sourceId, quality) {
    const sessionId = crypto.randomUUID();
    const state = { videos: 0, statuses: [], sizes: [], decodeErrors: 0, waiters: [] };
    let endedResolve;
    const ended = new Promise((resolve) => { endedResolve = resolve; });
    const channel = new shell.Channel((message) => {
      const bytes = new Uint8Array(message);
      if (bytes[0] === 1) {
        state.videos += 1;
        if (state.sizes.length < 10) {
          capturePage.jpegSize(bytes.slice(1).buffer).then(
            (size) => state.sizes.push(size), () => { state.decodeErrors += 1; });
        }
        shell.invoke("capture_heartbeat", { sessionId, frame: true });
        state.waiters = state.waiters.filter((waiter) => !waiter());
      } else if (bytes[0] === 3) {
        const status = JSON.parse(new TextDecoder().decode(bytes.slice(1)));
        state.statuses.push(status);
        if (status.kind === "ended" || status.kind === "error") endedResolve();
      }
    });
    const keepAlive = setInterval(() => shell.invoke("capture_heartbeat", { sessionId, frame: false }), 2000);
    ended.then(() => clearInterval(keepAlive));
    const started = shell.invoke("start_native_capture",
      { sourceId, sessionId, quality, audio: false, onFrame: channel });
    return {
      sessionId,
      started,
      ended,
      frames: (count) => new Promise((resolve) => {
        const check = () => state.videos >= count && (resolve(), true);
        if (!check()) state.waiters.push(check);
      }),
      summary: async () => {
        await capturePage.sleep(200);
        return { videos: state.videos, sizes: state.sizes, decodeErrors: state.decodeErrors, statuses: state.statuses };
      },
    };
  },

  run(body) {
    let hue = 0;
    const paint = () => {
      hue = (hue + 7) % 360;
      if (document.body) document.body.style.background = `hsl(${hue}, 80%, 50%)`;
      requestAnimationFrame(paint);
    };
    requestAnimationFrame(paint);
    window.addEventListener("load", () => {
      body(window.talvaneShell).then(
        (last) => rig.report(last),
        (error) => rig.report({ step: "failed", failed: String(error) }));
    });
  },
};
