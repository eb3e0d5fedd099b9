// Talvane's page interface: window.talvaneShell, injected into every page of the main window
// before any script of the page runs.
//
//   talvaneShell.invoke(command, args)  -> Promise: the JSON result (null for none), an
//                                          ArrayBuffer for a raw result; rejects with the error text
//   new talvaneShell.Channel(onmessage) -> a channel to pass as an argument value; onmessage gets
//                                          each binary message as an ArrayBuffer and each JSON
//                                          message as its parsed value, in order; onclose (a
//                                          property) runs once native code has let it go
//   talvaneShell.window                 -> minimize(), toggleMaximize(), close(), startDragging(),
//                                          isMaximized(), each a Promise
//
// Calls reach native code only as POST requests to the command channel; the browser adds the
// calling document's Origin, which is what the access check reads. Everything this script needs
// is taken before the page's own scripts run, and what it defines cannot be replaced.
//
// The program reads a call's body only when its Content-Type carries the run's body key, which the
// shell writes into this script and which nothing else in the page knows: every body sent with it
// is a string. So the key never passes through anything a page script could reach: no function
// of this script that the page can see names it, and the objects handed to fetch have no
// prototype, whose getters would otherwise see them.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'talvaneShell')) {
    return;
  }

  const endpoint = 'talvane-ipc://localhost/';
  const bodyType = 'text/plain;charset=UTF-8;key=@TALVANE_BODY_KEY@';
  const channelKey = '__talvaneChannel';

  const fetchCall = window.fetch;
  const apply = Reflect.apply;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const jsonStringify = JSON.stringify;
  const jsonParse = JSON.parse;
  const encodeKey = encodeURIComponent;
  const PromiseType = Promise;
  const promiseThen = Promise.prototype.then;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const responseText = Response.prototype.text;
  const responseBuffer = Response.prototype.arrayBuffer;
  const headersGet = Headers.prototype.get;
  const statusOf = Object.getOwnPropertyDescriptor(Response.prototype, 'status').get;
  const headersOf = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const stringStartsWith = String.prototype.startsWith;
  const reportError = typeof window.reportError === 'function' ? window.reportError : null;
  const fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64 : null;
  const decodeAscii = window.atob;
  const charCodeAt = String.prototype.charCodeAt;
  const bufferOf = Object.getOwnPropertyDescriptor(Uint8Array.prototype.__proto__, 'buffer').get;

  // Names this document in channel messages: 128 random bits as 32 hexadecimal digits.
  const token = (() => {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    let text = '';
    for (let i = 0; i < bytes.length; i++) {
      text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    }
    return text;
  })();

  const then = (promise, onValue, onError) => apply(promiseThen, promise, [onValue, onError]);

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function invoke(command, args) {
    let body;
    try {
      body = jsonStringify(args === undefined ? {} : args);
    } catch (error) {
      return PromiseType.reject(errorText(error));
    }
    const url = endpoint + encodeKey(String(command)) + '?document=' + token;
    const request = apply(fetchCall, window, [url, {
      __proto__: null,
      method: 'POST',
      body,
      headers: { __proto__: null, 'Content-Type': bodyType },
      cache: 'no-store',
      credentials: 'omit',
      mode: 'cors',
    }]);
    return then(request, (response) => {
      const status = apply(statusOf, response, []);
      const type = apply(headersGet, apply(headersOf, response, []), ['Content-Type']) || '';
      if (status >= 200 && status < 300 && apply(stringStartsWith, type, ['application/octet-stream'])) {
        return apply(responseBuffer, response, []);
      }
      return then(apply(responseText, response, []), (text) => {
        let value = null;
        if (text !== '') {
          try {
            value = jsonParse(text);
          } catch (error) {
            value = text;
          }
        }
        if (status >= 200 && status < 300) {
          return value;
        }
        throw typeof value === 'string' ? value : String(value);
      });
    }, (error) => {
      throw errorText(error);
    });
  }

  const channels = new MapType();
  let nextChannel = 1;

  class Channel {
    constructor(onmessage) {
      const id = nextChannel++;
      define(this, 'id', { value: id, enumerable: true });
      this.onmessage = typeof onmessage === 'function' ? onmessage : null;
      this.onclose = null;
      apply(mapSet, channels, [id, this]);
    }

    toJSON() {
      return { [channelKey]: this.id };
    }
  }
  freeze(Channel.prototype);
  freeze(Channel);

  function decodeBase64(text) {
    if (fromBase64 !== null) {
      return apply(bufferOf, apply(fromBase64, Uint8Array, [text]), []);
    }
    const binary = apply(decodeAscii, window, [text]);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
      bytes[i] = apply(charCodeAt, binary, [i]);
    }
    return apply(bufferOf, bytes, []);
  }

  function report(error) {
    if (reportError !== null) {
      apply(reportError, window, [error]);
    }
  }

  // Native code calls this, one call per channel event, in order. Events addressed to another
  // document (one this web view showed before) are dropped.
  function deliver(document, id, kind, payload) {
    if (document !== token) return false;
    const channel = apply(mapGet, channels, [id]);
    if (channel === undefined) return false;
    if (kind === 'c') {
      apply(mapDelete, channels, [id]);
      if (typeof channel.onclose === 'function') {
        try { channel.onclose(); } catch (error) { report(error); }
      }
      return true;
    }
    const message = kind === 'b' ? decodeBase64(payload) : jsonParse(payload);
    if (typeof channel.onmessage === 'function') {
      try { channel.onmessage(message); } catch (error) { report(error); }
    }
    return true;
  }

  const call = (command) => () => invoke(command, {});
  const windowInterface = freeze({
    minimize: call('plugin:window|minimize'),
    toggleMaximize: call('plugin:window|toggle_maximize'),
    close: call('plugin:window|close'),
    startDragging: call('plugin:window|start_dragging'),
    isMaximized: call('plugin:window|is_maximized'),
  });

  const shell = freeze({
    invoke: (command, args) => invoke(command, args),
    Channel,
    window: windowInterface,
  });

  define(window, '__talvaneChannelMessage', { value: deliver });
  define(window, 'talvaneShell', { value: shell, enumerable: true });
})();
