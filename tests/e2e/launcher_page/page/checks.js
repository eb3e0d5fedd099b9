// The launcher stand-in of the launcher-page tests. Served from talvane://localhost like the real
// launcher, it never leaves its page: it tries what a page may ask of the program and sends what
// it got to site A's report log (the launcher's policy lets it connect to the two sites).
//
//   at load, without a user gesture    step "loaded": the desktop flags, the page interface, the
//                                      window-controls toolbar, play() of media with sound (and of
//                                      a muted video), and the answers of the capture commands
//   one click each (a user gesture)    the steps of CLICK_CASES, in their order
//   the key q                          step "keys": the keys the page saw until then
//
// Site A's host is filled in at build time.
(() => {
  "use strict";

  const REPORT_URL = "https://@TALVANE_SITE_A_HOST@/__rig/report";
  const SESSION_ID = "0123abcd-4567-89ab-cdef-0123456789ab";

  const report = (value) =>
    fetch(REPORT_URL, { method: "POST", mode: "no-cors", body: JSON.stringify(value) }).then(
      () => { document.title = `reported ${value.step}`; },
      (error) => { document.title = `could not report ${value.step}: ${error}`; },
    );

  const errorName = (error) => (error && typeof error.name === "string" ? error.name : String(error));

  // The media: an <audio>, a <video> and a muted <video>, each playing a live stream of a 440 Hz
  // tone. (A stream because the launcher's policy lets media load from its own origin only, which
  // the media engine does not play from.) The audio context starts under a user gesture only; the
  // elements' autoplay is what is tried.
  const MEDIA = ["audio", "video", "muted_video"];
  const audioContext = new AudioContext();
  const tone = audioContext.createOscillator();
  tone.start();
  for (const id of MEDIA) {
    const toneStream = audioContext.createMediaStreamDestination();
    tone.connect(toneStream);
    document.getElementById(id).srcObject = toneStream.stream;
  }

  // play() of each, called at once (inside a click handler it runs under the click's gesture):
  // whether the element started at once (an allowed play() unpauses it before it returns) and how
  // its promise settled, "waiting" when it had not after 10 s (the element waits for the stream's
  // first samples, which a busy machine sometimes never delivers).
  const playAll = () => {
    const results = MEDIA.map((id) => {
      const media = document.getElementById(id);
      const played = media.play().then(() => "played", errorName);
      const started = !media.paused;
      const waiting = new Promise((resolve) => setTimeout(() => resolve("waiting"), 10000));
      return Promise.race([played, waiting]).then((outcome) => ({ started, outcome }));
    });
    return Promise.all(results).then((settled) => Object.fromEntries(MEDIA.map((id, i) => [id, settled[i]])));
  };

  // The answer of a page-interface call: {value} or {error} with the rejection's text.
  const answerOf = (command, args) =>
    window.talvaneShell.invoke(command, args).then(
      (value) => ({ value: value instanceof ArrayBuffer ? `${value.byteLength} bytes` : value }),
      (error) => ({ error: String(error) }),
    );

  // Each capture command with arguments of the right form, then with none.
  const CAPTURE_CASES = [
    ["list_capture_sources", () => ({})],
    ["capture_source_thumbnail", () => ({ sourceId: "screen:0" })],
    ["start_native_capture", () => ({
      sourceId: "screen:0", sessionId: SESSION_ID, quality: "720p", audio: false,
      onFrame: new window.talvaneShell.Channel(() => {}),
    })],
    ["capture_heartbeat", () => ({ sessionId: SESSION_ID, frame: true })],
    ["stop_native_capture", () => ({ sessionId: SESSION_ID })],
  ];

  const captureAnswers = async () => {
    const answers = {};
    for (const [command, args] of CAPTURE_CASES) {
      answers[command] = {
        with_arguments: await answerOf(command, args()),
        without_arguments: await answerOf(command, {}),
      };
    }
    return answers;
  };

  // The window controls mount once the document has been parsed; waits up to 10 s for them.
  const toolbar = async () => {
    for (let tries = 0; tries < 100; tries++) {
      const root = document.getElementById("mevoke-titlebar").shadowRoot;
      const bar = root?.querySelector('[role="toolbar"]');
      if (bar) {
        return {
          label: bar.getAttribute("aria-label"),
          actions: [...bar.querySelectorAll("button")].map((button) => button.dataset.action),
        };
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return null;
  };

  const loaded = async () => {
    const flags = window.__TALVANE_DESKTOP__;
    const autoplay = await playAll();
    return {
      step: "loaded",
      url: location.href,
      flags: {
        same: flags !== undefined && flags === window.__MEVOKE_DESKTOP__,
        keys: Object.keys(flags ?? {}).sort(),
        version: flags?.version ?? null,
        platform: flags?.platform ?? null,
        enabled: Object.keys(flags ?? {}).filter((key) => flags[key] === true).sort(),
      },
      page_interface: typeof window.talvaneShell?.invoke,
      toolbar: await toolbar(),
      autoplay,
      notification_permission: Notification.permission,
      capture: await captureAnswers(),
    };
  };

  const CLICK_CASES = [
    // The same media as at load: under a gesture they start, so the refusal at load was autoplay's.
    ["media_on_a_click", () => {
      audioContext.resume();
      return playAll();
    }],
    ["microphone", () => navigator.mediaDevices.getUserMedia({ audio: true })
      .then((stream) => { stream.getTracks().forEach((track) => track.stop()); return "granted"; }, errorName)],
    ["notifications", () => Notification.requestPermission()
      .then((result) => ({ result, permission: Notification.permission }), errorName)],
    ["geolocation", () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve("granted"),
      (error) => resolve(error.code === error.PERMISSION_DENIED ? "denied" : `error ${error.code}`)))],
    ["pointer_lock", () => new Promise((resolve) => {
      document.addEventListener("pointerlockchange",
        () => resolve(document.pointerLockElement ? "locked" : "unlocked"), { once: true });
      document.addEventListener("pointerlockerror", () => resolve("refused"), { once: true });
      document.body.requestPointerLock();
    })],
    ["clipboard_read", () => navigator.clipboard.readText().then(() => "read", errorName)],
    // The microphone is there to be refused; its name is not told.
    ["devices", () => navigator.mediaDevices.enumerateDevices()
      .then((devices) => devices.map((device) => ({ kind: device.kind, labelled: device.label !== "" })), errorName)],
  ];

  let next = 0;
  document.getElementById("next").addEventListener("click", async () => {
    if (next >= CLICK_CASES.length) {
      return;
    }
    const [step, request] = CLICK_CASES[next++];
    let result;
    try {
      result = await request();
    } catch (error) {
      result = `threw ${errorName(error)}`;
    }
    report({ step, result });
  });

  const keys = [];
  window.addEventListener("keydown", (event) => {
    if (["Control", "Shift", "Alt", "Meta"].includes(event.key)) {
      return;
    }
    keys.push((event.ctrlKey ? "ctrl+" : "") + (event.shiftKey ? "shift+" : "") + event.key.toLowerCase());
    if (event.key === "q") {
      report({ step: "keys", keys });
    }
  });

  loaded().then(report, (error) => report({ step: "loaded", failed: String(error) }));
})();
