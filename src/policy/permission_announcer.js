// Runs in a document of an official site (the top-level page, or a frame of an official site), in
// the page's own world, as its window object is made and before any script of the document. The
// result is a function that the program's web-process extension calls once with two functions of
// its own, which nothing else ever holds: `asked(kind)` tells the window that this document is
// about to ask the engine for a permission and answers the announcement's id; `settled(id)` tells
// it that the engine has answered. The window's permission hook grants or prompts only requests
// announced this way (asked_requests.h), so each of the document's ways to ask for the microphone,
// the camera, device labels, notifications or the clipboard (the paste command included)
// announces itself and then calls the engine's own, in the same task: no script of another frame
// runs in between.
((asked, settled) => {
  "use strict";
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const isPromise = (value) => value instanceof Promise;
  const text = String;
  const lowerCase = Function.prototype.call.bind(String.prototype.toLowerCase);
  const owns = (owner, name) => owner !== undefined && owner !== null && Object.prototype.hasOwnProperty.call(owner, name);
  const prototype = (name) => (typeof window[name] === "function" ? window[name].prototype : undefined);

  // Calls the engine's `original` as announced `kind`; the announcement is settled once the
  // engine has answered, which for a promise is when it settles.
  const announced = (kind, original, receiver, args) => {
    const id = asked(kind);
    let result;
    try {
      result = apply(original, receiver, args);
    } catch (error) {
      settled(id);
      throw error;
    }
    if (isPromise(result)) {
      const done = () => settled(id);
      apply(then, result, [done, done]);
    } else {
      settled(id);
    }
    return result;
  };
  const announce = (owner, name, kind) => {
    if (!owns(owner, name) || typeof owner[name] !== "function") {
      return;
    }
    const original = owner[name];
    owner[name] = {
      [name](...args) {
        return announced(kind, original, this, args);
      },
    }[name];
  };

  announce(prototype("Clipboard"), "read", "clipboard_read");
  announce(prototype("Clipboard"), "readText", "clipboard_read");
  announce(prototype("MediaDevices"), "getUserMedia", "user_media");
  announce(prototype("MediaDevices"), "enumerateDevices", "device_info");
  if (typeof window.Notification === "function") {
    announce(window.Notification, "requestPermission", "notifications");
  }

  // The paste command reads the clipboard and asks for it like a read does; every other command
  // goes to the engine unannounced. The name is made text once, and that text is what the engine
  // gets.
  const documentPrototype = prototype("Document");
  if (owns(documentPrototype, "execCommand")) {
    const execCommand = documentPrototype.execCommand;
    documentPrototype.execCommand = {
      execCommand(command, ...rest) {
        const name = text(command);
        const args = [name, ...rest];
        return lowerCase(name) === "paste" ? announced("clipboard_read", execCommand, this, args)
                                           : apply(execCommand, this, args);
      },
    }.execCommand;
  }
})
