// Runs the permission announcer, as embedded, against a small fake of a document's built-ins, the
// way the web-process extension installs it: the script's value is called with the extension's
// two functions, which here record what the window would be told. Usage:
//   node permission_announcer_test.js <permission_announcer.js> <case>
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const [scriptPath, caseName] = process.argv.slice(2);
const source = fs.readFileSync(scriptPath, "utf8");

// A document's built-ins in a realm of their own: each engine function records its call in the
// log (between the announcer's notices) and answers as `answers` says.
const page = () => {
  const log = [];
  const realm = vm.createContext({ log });
  vm.runInContext(`
    var answers = { settle: null, throwing: false };
    const engine = (name) => function (...args) {
      log.push(["engine", name, this, args]);
      if (answers.throwing) throw new TypeError("engine refused");
      return new Promise((resolve) => { answers.settle = resolve; });
    };
    var window = globalThis;
    globalThis.Clipboard = class Clipboard {};
    Clipboard.prototype.read = engine("read");
    Clipboard.prototype.readText = engine("readText");
    globalThis.MediaDevices = class MediaDevices {};
    MediaDevices.prototype.getUserMedia = engine("getUserMedia");
    MediaDevices.prototype.enumerateDevices = engine("enumerateDevices");
    MediaDevices.prototype.getDisplayMedia = engine("getDisplayMedia");
    globalThis.Notification = class Notification {};
    Notification.requestPermission = engine("requestPermission");
    globalThis.Document = class Document {};
    Document.prototype.execCommand = function (...args) { log.push(["engine", "execCommand", this, args]); return true; };
  `, realm);
  let last = 0;
  const install = vm.runInContext(source, realm);
  install((kind) => {
    log.push(["asked", kind, ++last]);
    return last;
  }, (id) => log.push(["settled", id]));
  return { realm, log, run: (code) => vm.runInContext(code, realm) };
};
// Values made in the page's realm, as plain values of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));
const turn = () => new Promise((resolve) => setImmediate(resolve));

const cases = {
  announces_each_way_to_ask_then_calls_the_engine_and_settles_once_it_has_answered: async () => {
    for (const [call, kind, name] of [
      ["new Clipboard().read()", "clipboard_read", "read"],
      ["new Clipboard().readText()", "clipboard_read", "readText"],
      ["new MediaDevices().getUserMedia({ audio: true })", "user_media", "getUserMedia"],
      ["new MediaDevices().enumerateDevices()", "device_info", "enumerateDevices"],
      ["Notification.requestPermission()", "notifications", "requestPermission"],
    ]) {
      const { log, run } = page();
      run(call);
      assert.deepEqual(plain(log.map((entry) => entry.slice(0, 2))), [["asked", kind], ["engine", name]], call);
      await turn();
      assert.equal(log.length, 2, `${call}: settled before the engine answered`);
      run("answers.settle('answer')");
      await turn();
      assert.deepEqual(plain(log[2]), ["settled", 1], call);
    }
  },
  the_engine_gets_the_callers_receiver_and_arguments_and_the_caller_its_answer: async () => {
    const { log, run } = page();
    const answer = run("var devices = new MediaDevices(); var asked = devices.getUserMedia({ video: true }); answers.settle('stream'); asked");
    assert.equal(await answer, "stream");
    assert.equal(log[1][2], run("devices"));
    assert.deepEqual(plain(log[1][3]), [{ video: true }]);
  },
  a_call_the_engine_refuses_at_once_settles_its_announcement: async () => {
    const { log, run } = page();
    run("answers.throwing = true");
    assert.throws(() => run("new Clipboard().readText()"), /engine refused/);
    assert.deepEqual(plain(log.map((entry) => entry[0])), ["asked", "engine", "settled"]);
  },
  only_the_paste_command_is_announced_under_the_name_it_had_when_read: async () => {
    for (const [command, announced, given] of [
      ['"paste"', true, "paste"],
      ['"PaSte"', true, "PaSte"],
      ['"selectAll"', false, "selectAll"],
      ['{ n: 0, toString() { return this.n++ === 0 ? "selectAll" : "paste"; } }', false, "selectAll"],
      ['{ n: 0, toString() { return this.n++ === 0 ? "paste" : "selectAll"; } }', true, "paste"],
    ]) {
      const { log, run } = page();
      assert.equal(run(`new Document().execCommand(${command}, false, "value")`), true);
      const expected = [["engine", "execCommand"]];
      if (announced) expected.unshift(["asked", "clipboard_read"]), expected.push(["settled", 1]);
      assert.deepEqual(plain(log.map((entry) => entry.slice(0, 2))), expected, command);
      assert.deepEqual(plain(log.find((entry) => entry[0] === "engine")[3]), [given, false, "value"], command);
    }
  },
  screen_capture_is_never_announced: async () => {
    const { log, run } = page();
    run("new MediaDevices().getDisplayMedia()");
    assert.deepEqual(plain(log.map((entry) => entry[0])), ["engine"]);
  },
};

require("./run_case.js")(cases, caseName);
