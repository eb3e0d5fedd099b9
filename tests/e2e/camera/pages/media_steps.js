// The steps of the camera page (friends/, which every case serves with its own steps.js), one a
// click (the test clicks, so each is a user gesture): runSteps(STEPS) with [name, function] pairs.
// A granted stream's tracks are reported as they came, with the video track's settings, and then
// stopped.
//
// The devices are listed on a click rather than while the page loads, and the stream is not
// played: WebKitGTK 2.50 reaches the camera through the desktop portal with a nested main loop,
// and its web process crashed now and then when that ran during the page's load, or when a
// <video> element played the camera (tests/e2e/camera/camera_test.sh says more).
function describe(stream) {
  const tracks = stream.getTracks().map((t) => ({ kind: t.kind, label: t.label, state: t.readyState, muted: t.muted }));
  const video = stream.getVideoTracks()[0];
  const settings = video ? video.getSettings() : null;
  stream.getTracks().forEach((t) => t.stop());
  return { result: "granted", tracks,
           ...(settings ? { width: settings.width, height: settings.height, frameRate: settings.frameRate } : {}) };
}
async function ask(constraints) {
  try {
    return describe(await navigator.mediaDevices.getUserMedia(constraints));
  } catch (error) {
    return { result: error.name };
  }
}
async function devices() {
  const found = await navigator.mediaDevices.enumerateDevices();
  return { devices: found.map((d) => ({ kind: d.kind, label: d.label })) };
}
function runSteps(steps) {
  rig.report({ step: "ready" });
  let next = 0;
  document.getElementById("next").addEventListener("click", async () => {
    if (next >= steps.length) return;
    const [step, run] = steps[next++];
    let answer;
    try {
      answer = await run();
    } catch (error) {
      answer = { result: "threw " + String(error) };
    }
    rig.report({ step, ...answer });
  });
}
