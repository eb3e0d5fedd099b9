// The audio test page: shares one window with its audio, checks the packets as they come and
// measures the tone in the samples (Goertzel), then reports one summary with rig.report.
"use strict";
const audioPage = {
  RATE: 48000,
  // Samples kept after the first ones are left out (the start of the stream is not measured).
  SKIP_FRAMES: 12000,
  MEASURED_FRAMES: 48000,
  BLOCK_FRAMES: 4800,

  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),

  // The amplitude of one frequency in the samples, scaled so that a sine of amplitude A reads
  // about A.
  goertzel(samples, hertz, rate) {
    const omega = (2 * Math.PI * hertz) / rate;
    const coefficient = 2 * Math.cos(omega);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < samples.length; i += 1) {
      const s0 = samples[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return (2 * Math.sqrt(Math.max(power, 0))) / samples.length;
  },

  async findWindow(shell, title, seconds) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
      const sources = await shell.invoke("list_capture_sources", {});
      const found = sources.find((source) => source.kind === "window" && source.name === title);
      if (found) return { found, sources };
      if (Date.now() > deadline) return { found: null, sources };
      await audioPage.sleep(250);
    }
  },

  async share(shell, sourceId) {
    const sessionId = crypto.randomUUID();
    const wanted = audioPage.SKIP_FRAMES + audioPage.MEASURED_FRAMES;
    const left = new Float32Array(wanted);
    const right = new Float32Array(wanted);
    const state = {
      videos: 0, audios: 0, audioFrames: 0, badAudioSizes: [], minAudioBytes: null, maxAudioBytes: null,
      audioWhileUnacknowledged: 0, statuses: [], kept: 0,
    };
    let unacknowledged = false;
    let enough;
    const enoughSound = new Promise((resolve) => { enough = resolve; });
    const channel = new shell.Channel((message) => {
      const bytes = new Uint8Array(message);
      if (bytes[0] === 1) {
        state.videos += 1;
        unacknowledged = true;
        shell.invoke("capture_heartbeat", { sessionId, frame: true }).finally(() => { unacknowledged = false; });
      } else if (bytes[0] === 2) {
        state.audios += 1;
        if (unacknowledged) state.audioWhileUnacknowledged += 1;
        const length = bytes.length;
        state.minAudioBytes = state.minAudioBytes === null ? length : Math.min(state.minAudioBytes, length);
        state.maxAudioBytes = state.maxAudioBytes === null ? length : Math.max(state.maxAudioBytes, length);
        if (length < 9 || length > 384001 || (length - 1) % 8 !== 0) {
          if (state.badAudioSizes.length < 10) state.badAudioSizes.push(length);
          return;
        }
        const frames = (length - 1) / 8;
        state.audioFrames += frames;
        const view = new DataView(message, 1);
        for (let k = 0; k < frames && state.kept < wanted; k += 1) {
          left[state.kept] = view.getFloat32(8 * k, true);
          right[state.kept] = view.getFloat32(8 * k + 4, true);
          state.kept += 1;
        }
        if (state.kept >= wanted) enough();
      } else if (bytes[0] === 3) {
        state.statuses.push(JSON.parse(new TextDecoder().decode(bytes.slice(1))));
      }
    });
    const keepAlive = setInterval(() => shell.invoke("capture_heartbeat", { sessionId, frame: false }), 2000);
    await shell.invoke("start_native_capture",
      { sourceId, sessionId, quality: "480p", audio: true, onFrame: channel });
    const gotEnough = await Promise.race([enoughSound.then(() => true), audioPage.sleep(30000).then(() => false)]);
    await shell.invoke("stop_native_capture", { sessionId });
    await audioPage.sleep(1000);
    clearInterval(keepAlive);

    const measured = (samples) => samples.subarray(audioPage.SKIP_FRAMES, wanted);
    // Each tone is measured in blocks of 100 ms (a whole number of periods of 300, 440 and
    // 1000 Hz): a player that stalls on a busy machine leaves a gap or a phase jump that lowers
    // the blocks it falls in, not the whole second. The window's tone reads as its median block;
    // a tone that must be absent reads as its loudest block.
    const blocks = (samples) => {
      const all = measured(samples);
      const out = [];
      for (let at = 0; at + audioPage.BLOCK_FRAMES <= all.length; at += audioPage.BLOCK_FRAMES) {
        out.push(all.subarray(at, at + audioPage.BLOCK_FRAMES));
      }
      return out;
    };
    const levels = (samples, hertz) =>
      blocks(samples).map((block) => audioPage.goertzel(block, hertz, audioPage.RATE)).sort((a, b) => a - b);
    const median = (values) => values[Math.floor(values.length / 2)];
    const loudest = (values) => values[values.length - 1];
    const tone = (samples, hertz) => (hertz === 440 ? median : loudest)(levels(samples, hertz));
    let peak = 0;
    for (const value of measured(left)) peak = Math.max(peak, Math.abs(value));
    const { kept, ...counts } = state;
    return {
      ...counts,
      gotEnough,
      measuredFrames: gotEnough ? audioPage.MEASURED_FRAMES : 0,
      left: { at440: tone(left, 440), at1000: tone(left, 1000), at300: tone(left, 300), peak },
      right: { at440: tone(right, 440), at1000: tone(right, 1000) },
    };
  },

  run(title) {
    window.addEventListener("load", async () => {
      const shell = window.talvaneShell;
      let report;
      try {
        const { found, sources } = await audioPage.findWindow(shell, title, 30);
        if (!found) {
          report = { step: "not found", sources: sources.map((source) => source.name) };
        } else {
          report = { step: "stopped", source: { name: found.name, width: found.width, height: found.height },
                     ...(await audioPage.share(shell, found.id)) };
        }
      } catch (error) {
        report = { step: "failed", failed: String(error) };
      }
      await rig.report(report);
    });
  },
};
