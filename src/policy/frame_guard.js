// Runs in an embedded frame of another origin than the official sites, in the page's own world,
// as the frame's window object is made and before any script of its document: every way for the
// frame to ask the user for the microphone, the camera, device labels, notifications or the
// clipboard (the paste command included) is replaced by one that refuses at once. The permission
// hook of the window cannot tell such a frame from the official page that embeds it, so its
// requests must never reach it. The replacements cannot be deleted or redefined, and no script of
// the frame ever saw the originals; frames of the same origin (the only ones it can reach) are
// guarded the same way.
(() => {
  "use strict";
  const define = Object.defineProperty;
  const owns = (owner, name) => owner !== undefined && owner !== null && Object.prototype.hasOwnProperty.call(owner, name);
  const replace = (owner, name, value) => {
    if (owns(owner, name)) {
      define(owner, name, { value, writable: false, enumerable: true, configurable: false });
    }
  };
  const refusal = () => new DOMException("Not allowed in an embedded frame of another site.", "NotAllowedError");
  const refuse = () => Promise.reject(refusal());
  const prototype = (name) => (typeof window[name] === "function" ? window[name].prototype : undefined);

  const clipboard = prototype("Clipboard");
  replace(clipboard, "read", { read() { return refuse(); } }.read);
  replace(clipboard, "readText", { readText() { return refuse(); } }.readText);

  // The paste command reads the clipboard too, and asks for it like a read does; every other
  // command stays the engine's. Its function is kept in this closure and called only through
  // what is taken here, before any script of the frame: the name is made text once and that text
  // is what the engine gets, so a name that changes between two readings cannot pass as another.
  const documentPrototype = prototype("Document");
  if (owns(documentPrototype, "execCommand")) {
    const execCommand = documentPrototype.execCommand;
    const apply = Reflect.apply;
    const text = String;
    const lowerCase = Function.prototype.call.bind(String.prototype.toLowerCase);
    replace(documentPrototype, "execCommand", {
      execCommand(command, showUI, value) {
        const name = text(command);
        if (lowerCase(name) === "paste") {
          return false;
        }
        return apply(execCommand, this, [name, showUI, value]);
      },
    }.execCommand);
  }

  const media = prototype("MediaDevices");
  replace(media, "getUserMedia", { getUserMedia() { return refuse(); } }.getUserMedia);
  replace(media, "getDisplayMedia", { getDisplayMedia() { return refuse(); } }.getDisplayMedia);
  // Listing devices asks for their labels; the frame sees no device at all.
  replace(media, "enumerateDevices", { enumerateDevices() { return Promise.resolve([]); } }.enumerateDevices);

  const navigator = prototype("Navigator");
  for (const name of ["getUserMedia", "webkitGetUserMedia"]) {
    replace(navigator, name, {
      [name](constraints, onSuccess, onError) {
        if (typeof onError === "function") {
          queueMicrotask(() => onError(refusal()));
        }
      },
    }[name]);
  }

  if (typeof window.Notification === "function") {
    const notification = window.Notification;
    replace(notification, "requestPermission", {
      requestPermission(callback) {
        if (typeof callback === "function") {
          queueMicrotask(() => callback("denied"));
        }
        return Promise.resolve("denied");
      },
    }.requestPermission);
    if (owns(notification, "permission")) {
      const { get } = Object.getOwnPropertyDescriptor({ get permission() { return "denied"; } }, "permission");
      define(notification, "permission", { get, enumerable: true, configurable: false });
    }
  }
})();
