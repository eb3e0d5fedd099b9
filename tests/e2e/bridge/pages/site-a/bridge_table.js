"use strict";
// Drives the access-table case from inside an official page; the test reads the reports.
(async () => {
  const SITE_A = "https://{{RIG_SITE_A_HOST}}";
  const SITE_B = "https://{{RIG_SITE_B_HOST}}";
  const onSiteA = location.origin === SITE_A;
  const sessionId = "0123abcd-0000-4000-8000-00000000abcd";

  // The ten commands with well-formed arguments, so that an allowed call reaches its body. The
  // values are ones every body refuses or ignores (no such session or source, no update pending, a
  // link that is not a web link): the test must not share a screen or open a browser.
  const channel = () => new talvaneShell.Channel(() => {});
  const COMMANDS = {
    capture_heartbeat: () => ({ sessionId, frame: false }),
    capture_source_thumbnail: () => ({ sourceId: "no-such-source" }),
    check_desktop_update: () => ({}),
    install_desktop_update: () => ({ onProgress: channel() }),
    list_capture_sources: () => ({}),
    open_external_link: () => ({ url: "about:blank" }),
    set_voice_controls: () => ({ controls: { connected: false, muted: false, deafened: false } }),
    show_desktop_notification: () => ({
      alert: { title: "t", body: "b", href: "/friends", userId: "u", sound: false },
    }),
    start_native_capture: () => ({
      sourceId: "no-such-source", sessionId, quality: "480p", audio: false, onFrame: channel(),
    }),
    stop_native_capture: () => ({ sessionId }),
  };
  // Window commands that leave the window as it was; minimize and close come last (below).
  const WINDOW_FIRST = ["plugin:window|is_maximized", "plugin:window|toggle_maximize",
                        "plugin:window|toggle_maximize"];
  // Keys outside the tables: another window command, a misspelt and a re-cased name, and a
  // command of the notification facility.
  const OUTSIDE = ["plugin:window|maximize", "capture_heartbeet", "Capture_Heartbeat",
                   "CAPTURE_HEARTBEAT", "plugin:window|Minimize", "plugin:notification|notify"];

  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value: value instanceof ArrayBuffer ? "bytes" : value }),
    (error) => ({ ok: false, error: String(error) }));

  const answers = [];
  const call = async (key, args) => { answers.push({ key, ...(await settle(talvaneShell.invoke(key, args))) }); };

  for (const key of WINDOW_FIRST) await call(key, {});
  for (const [key, args] of Object.entries(COMMANDS)) await call(key, args());
  for (const key of OUTSIDE) await call(key, { sessionId, frame: false });

  // A frame of an opaque origin inside this page: a page of this very site, sandboxed without
  // allow-same-origin (its documents on any other origin would not pass the navigation guard).
  // It has no page interface (that goes to the top frame only), so it posts to the command
  // channel the way the page interface would.
  const frameKeys = ["plugin:window|is_maximized", "plugin:window|minimize", "plugin:window|close",
                     ...Object.keys(COMMANDS), ...OUTSIDE];
  const frameAnswers = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve("the frame did not answer"), 15000);
    window.addEventListener("message", (event) => {
      if (event.data && event.data.frameAnswers) { clearTimeout(timer); resolve(event.data.frameAnswers); }
    });
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-scripts";
    frame.src = "/frame.html#" + encodeURIComponent(JSON.stringify(frameKeys));
    document.body.appendChild(frame);
  });

  // The last window commands: start dragging (no button is down: the shell answers so), minimize
  // and close, which hides the window; the test sees the effect from outside.
  await call("plugin:window|start_dragging", {});
  await call("plugin:window|minimize", {});
  await call("plugin:window|close", {});

  await rig.report({ page: "bridge", origin: location.origin, answers, frameAnswers });
  if (onSiteA) location.href = SITE_B + "/friends";
})().catch((error) => rig.report({ page: "bridge", origin: location.origin, failed: String(error) }));
