// Runs the window-controls script, as built, against a small fake of the page: a window, a
// document with the few elements the script looks for, and the shell's window interface. Usage:
//   node window_controls_test.js <window_controls.js> <site A host> <site B host> <case>
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");

const [scriptPath, hostA, hostB, caseName] = process.argv.slice(2);
const source = fs.readFileSync(scriptPath, "utf8");

const HEADER_SELECTOR = ".kv-conversation-header, .kv-friends-toolbar, .cc-topbar";
const NOTIFICATIONS_SELECTOR = ".kv-main > .kv-global-notifications";
const MODAL_SELECTOR = '[role="dialog"][aria-modal="true"]';

// --- The fake page ---------------------------------------------------------------------------

class Listeners {
  constructor() {
    this.entries = [];
  }
  addEventListener(type, listener, options) {
    const capture = options === true || (typeof options === "object" && options !== null && options.capture === true);
    this.entries.push({ type, listener, capture });
  }
  of(type) {
    return this.entries.filter((entry) => entry.type === type);
  }
  fire(type, event) {
    for (const entry of this.of(type)) entry.listener(event);
  }
}

class FakeElement extends Listeners {
  constructor(name, { rect = null, display = "block", parent = null } = {}) {
    super();
    this.name = name;
    this.rect = rect;
    this.display = display;
    this.parentElement = parent;
    this.classes = new Set();
    this.classList = {
      add: (c) => this.classes.add(c),
      remove: (c) => this.classes.delete(c),
      toggle: (c, force) => (force ? this.classes.add(c) : this.classes.delete(c), force),
    };
    this.attributes = new Map();
    this.properties = new Map();
    this.style = { setProperty: (key, value) => this.properties.set(key, value) };
    this.children = [];
    this.innerHTML = "";
    this.textContent = "";
    this.title = "";
    this.shadowRoot = null;
    this.interactive = false; // what closest() of the page's interactive elements would find
  }
  setAttribute(key, value) {
    this.attributes.set(key, String(value));
  }
  getBoundingClientRect() {
    return this.rect;
  }
  contains(other) {
    for (let node = other; node; node = node.parentElement) if (node === this) return true;
    return false;
  }
  closest() {
    return this.interactive ? this : null;
  }
  appendChild(child) {
    this.children.push(child);
    return child;
  }
  attachShadow(options) {
    assert.equal(options.mode, "open");
    const parts = new Map();
    this.shadowRoot = {
      innerHTML: "",
      querySelector: (selector) => {
        if (!parts.has(selector)) parts.set(selector, new FakeElement(selector));
        return parts.get(selector);
      },
    };
    return this.shadowRoot;
  }
}

function makePage({ href, childFrame = false, readyState = "complete", titlebar = true, shell = true } = {}) {
  const log = [];
  const errors = [];
  const frames = [];
  const observed = { resize: [], mutation: [] };
  const document = new Listeners();
  Object.assign(document, {
    readyState,
    head: new FakeElement("head"),
    body: new FakeElement("body"),
    documentElement: new FakeElement("html"),
    titlebar: titlebar ? new FakeElement("mevoke-titlebar") : null,
    found: new Map(), // selector -> element the page holds
    getElementById: (id) => (id === "mevoke-titlebar" ? document.titlebar : null),
    createElement: (name) => new FakeElement(name),
    querySelector: (selector) => document.found.get(selector) ?? null,
  });
  const appWindow = {
    maximized: false,
    failing: new Set(),
  };
  for (const operation of ["minimize", "toggleMaximize", "close", "startDragging", "isMaximized"]) {
    appWindow[operation] = () => {
      log.push(operation);
      if (appWindow.failing.has(operation)) return Promise.reject(new Error(`${operation} refused`));
      return Promise.resolve(operation === "isMaximized" ? appWindow.maximized : undefined);
    };
  }
  const page = new Listeners();
  Object.assign(page, {
    location: { href },
    document,
    URL,
    innerWidth: 1280,
    console: { error: (...args) => errors.push(args) },
    requestAnimationFrame: (callback) => frames.push(callback),
    getComputedStyle: (element) => ({ display: element.display }),
    ResizeObserver: class {
      constructor(callback) {
        observed.resizeCallback = callback;
      }
      observe(element) {
        observed.resize.push(element);
      }
      unobserve(element) {
        observed.resize = observed.resize.filter((e) => e !== element);
      }
    },
    MutationObserver: class {
      constructor(callback) {
        observed.mutationCallback = callback;
      }
      observe(target, options) {
        observed.mutation.push({ target, options });
      }
    },
  });
  if (shell) page.talvaneShell = { window: appWindow };
  page.window = page;
  page.self = page;
  page.top = childFrame ? {} : page;
  const run = () => vm.runInNewContext(source, page, { filename: "window_controls.js" });
  return { page, document, appWindow, log, errors, frames, observed, run };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const official = (rest = "/") => `https://${hostA}${rest}`;
const keyEvent = (key, { ctrl = false, meta = false, shift = false, alt = false } = {}) => {
  const event = { key, ctrlKey: ctrl, metaKey: meta, shiftKey: shift, altKey: alt, prevented: false, stopped: false };
  event.preventDefault = () => (event.prevented = true);
  event.stopImmediatePropagation = () => (event.stopped = true);
  return event;
};
const mouseEvent = (target, { button = 0, detail = 1 } = {}) => {
  const event = { target, button, detail, prevented: false };
  event.preventDefault = () => (event.prevented = true);
  return event;
};

function mountedPage(options = {}) {
  const page = makePage({ href: official(), ...options });
  page.run();
  return page;
}
const shadowPart = (page, selector) => page.document.titlebar.shadowRoot.querySelector(selector);

// --- Cases -----------------------------------------------------------------------------------

const cases = {
  does_nothing_at_all_in_a_child_frame() {
    const page = makePage({ href: official(), childFrame: true });
    page.run();
    assert.equal(page.page.entries.length, 0);
    assert.equal(page.document.entries.length, 0);
    assert.equal(page.document.titlebar.shadowRoot, null);
  },

  acts_on_the_official_and_launcher_origins_only() {
    const table = [
      [official("/channels/1"), true],
      [`https://${hostB}/x?y#z`, true],
      [`https://${hostA}:443/`, true],
      [`https://user:secret@${hostA}/`, true],
      ["talvane://localhost/index.html?offline=1", true],
      [`http://${hostA}/`, false],
      [`https://${hostA}:444/`, false],
      [`https://sub.${hostA}/`, false],
      ["https://elsewhere.test/", false],
      ["talvane://localhost:8080/index.html", false],
      ["talvane://elsewhere/index.html", false],
      ["file:///tmp/index.html", false],
      ["data:text/html,hi", false],
      ["about:blank", false],
    ];
    for (const [href, acts] of table) {
      const page = makePage({ href });
      page.run();
      assert.equal(page.page.of("keydown").length, acts ? 1 : 0, href);
      assert.equal(page.document.titlebar.shadowRoot !== null, acts, href);
    }
  },

  withholds_the_listed_shortcuts_and_lets_the_others_pass() {
    const page = makePage({ href: official(), titlebar: false });
    page.run();
    const [filter] = page.page.of("keydown");
    assert.equal(filter.capture, true);
    const table = [
      ["F12", {}, true],
      ["F5", {}, true],
      ["F5", { ctrl: true, shift: true, alt: true }, true],
      ...["I", "J", "C", "K"].flatMap((key) => [
        [key, { ctrl: true, shift: true }, true],
        [key, { meta: true, shift: true }, true],
        [key, { ctrl: true, shift: true, alt: true }, true],
      ]),
      ...["u", "p", "s", "r", "l", "n", "t", "w"].flatMap((key) => [
        [key, { ctrl: true }, true],
        [key, { meta: true }, true],
        [key.toUpperCase(), { ctrl: true, shift: true }, true],
        [key, { ctrl: true, alt: true }, false],
        [key, {}, false],
      ]),
      ["c", { ctrl: true }, false],
      ["v", { ctrl: true }, false],
      ["f", { ctrl: true }, false],
      ["i", { shift: true }, false],
      ["a", {}, false],
      ["F11", {}, false],
    ];
    for (const [key, modifiers, withheld] of table) {
      const event = keyEvent(key, modifiers);
      filter.listener(event);
      const label = `${key} ${JSON.stringify(modifiers)}`;
      assert.equal(event.prevented, withheld, label);
      assert.equal(event.stopped, withheld, label);
    }
  },

  mounts_no_controls_without_the_titlebar_or_the_shell_interface() {
    for (const options of [{ titlebar: false }, { shell: false }]) {
      const page = makePage({ href: official(), ...options });
      page.run();
      assert.equal(page.document.head.children.length, 0);
      assert.equal(page.page.of("keydown").length, 1);
    }
    const page = makePage({ href: official() });
    page.document.titlebar.shadowRoot = {};
    page.run();
    assert.equal(page.document.head.children.length, 0);
  },

  mounts_once_the_document_has_been_parsed() {
    const page = makePage({ href: official(), readyState: "loading" });
    page.run();
    assert.equal(page.document.titlebar.shadowRoot, null);
    const [loaded] = page.document.of("DOMContentLoaded");
    loaded.listener({});
    assert.notEqual(page.document.titlebar.shadowRoot, null);
  },

  mounts_the_page_styles_and_the_toolbar_markup() {
    const page = mountedPage();
    const [style] = page.document.head.children;
    assert.equal(style.name, "style");
    for (const rule of [
      "#mevoke-titlebar{position:fixed;top:0;left:0;right:0;height:80px;pointer-events:none;z-index:2147483647}",
      ".zt-desktop-header{padding-right:144px!important}",
      ".zt-desktop-header-notifications{padding-right:184px!important}",
      ".kv-global-notifications.zt-desktop-notifications{right:144px!important}",
    ]) {
      assert.ok(style.textContent.includes(rule), rule);
    }
    const markup = page.document.titlebar.shadowRoot.innerHTML;
    assert.ok(markup.startsWith("<style>"));
    for (const piece of [
      '<div class="window-top-drag" aria-hidden="true" title="Drag to move Talvane"></div>',
      '<div class="bar" role="toolbar" aria-label="Window controls"><div class="drag" title="Move window"></div>',
      '<button type="button" data-action="minimize" aria-label="Minimize" title="Minimize"><svg viewBox="0 0 12 12"><path d="M1 6h10"/></svg></button>',
      '<button type="button" data-action="maximize" aria-label="Maximize" title="Maximize"><svg viewBox="0 0 12 12"><rect x="1.5" y="1.5" width="9" height="9" rx="2"/></svg></button>',
      '<button type="button" data-action="close" class="close" aria-label="Close" title="Close"><svg viewBox="0 0 12 12"><path d="m1.5 1.5 9 9m0-9-9 9"/></svg></button>',
      "top:var(--zt-window-controls-top,12px);right:var(--zt-window-controls-right,12px)",
      "@media (prefers-reduced-motion:reduce){button{transition:none}}",
      ".bar:not(.pointer-away) button:hover{background:var(--bg-modifier-hover,#ffffff0a);color:var(--text-primary,#fff)}",
      ".bar:not(.pointer-away) button.close:hover{background:color-mix(in srgb,var(--danger,#ef6370) 15%,transparent);color:var(--danger,#ef6370)}",
    ]) {
      assert.ok(markup.includes(piece), piece);
    }
    assert.ok(markup.indexOf("window-top-drag") < markup.indexOf('class="bar"'));
    // No hover colour that the pointer's leaving cannot take away.
    assert.ok(!/(^|[}{])button(\.close)?:hover/.test(markup), "an unconditional :hover rule");
  },

  drops_the_hover_colours_while_the_window_is_hidden_or_has_lost_the_pointer() {
    const page = mountedPage();
    const bar = shadowPart(page, ".bar");
    const away = () => bar.classes.has("pointer-away");
    const table = [
      ["the window hidden to the tray", () => page.page.fire("mevoke:window-hidden", {})],
      ["the window losing the focus", () => page.page.fire("blur", {})],
      ["the pointer leaving the page", () => page.document.documentElement.fire("mouseleave", {})],
    ];
    let x = 100;
    bar.fire("mousemove", { screenX: x, screenY: 20 });
    for (const [what, happen] of table) {
      assert.equal(away(), false, `before ${what}`);
      happen();
      assert.equal(away(), true, what);
      // The engine's own repeat of the last move, where the pointer last was, changes nothing.
      bar.fire("mousemove", { screenX: x, screenY: 20 });
      assert.equal(away(), true, `a repeated move after ${what}`);
      // The pointer moving over the bar again brings the hover colours back.
      x += 5;
      bar.fire("mousemove", { screenX: x, screenY: 20 });
      assert.equal(away(), false, `the pointer back after ${what}`);
    }
  },

  places_the_bar_on_the_header_or_12_pixels_from_the_corner() {
    const header = (height, right = 1000) => new FakeElement("header", { rect: { top: 0, height, right } });
    const table = [
      ["no header (the launcher)", null, false, "12px", "12px"],
      ["a 48-pixel header", header(48), false, "9px", "292px"],
      ["a 100-pixel header", header(100), false, "17px", "292px"],
      ["a modal dialog over the header", header(48), true, "0px", "12px"],
      ["a modal dialog without a header", null, true, "0px", "12px"],
    ];
    for (const [label, element, modal, top, right] of table) {
      const page = makePage({ href: official() });
      if (element) page.document.found.set(HEADER_SELECTOR, element);
      if (modal) page.document.found.set(MODAL_SELECTOR, new FakeElement("dialog"));
      page.run();
      const properties = page.document.titlebar.properties;
      assert.equal(properties.get("--zt-window-controls-top"), top, label);
      assert.equal(properties.get("--zt-window-controls-right"), right, label);
      if (element) {
        assert.ok(element.classes.has("zt-desktop-header"), label);
        assert.deepEqual(page.observed.resize, [element], label);
      }
    }
  },

  follows_the_header_as_the_page_swaps_it() {
    const page = makePage({ href: official() });
    const first = new FakeElement("first", { rect: { top: 0, height: 48, right: 1280 } });
    const second = new FakeElement("second", { rect: { top: 10, height: 64, right: 1200 } });
    page.document.found.set(HEADER_SELECTOR, first);
    page.run();
    page.document.found.set(HEADER_SELECTOR, second);
    page.observed.mutationCallback([]);
    assert.equal(page.frames.length, 1);
    page.frames.shift()();
    assert.ok(!first.classes.has("zt-desktop-header"));
    assert.ok(second.classes.has("zt-desktop-header"));
    assert.deepEqual(page.observed.resize, [second]);
    assert.equal(page.document.titlebar.properties.get("--zt-window-controls-top"), "27px");
    assert.equal(page.document.titlebar.properties.get("--zt-window-controls-right"), "92px");
  },

  makes_room_for_the_notification_area_only_while_it_shares_the_header() {
    const table = [
      ["right edges 1.5 pixels apart", 1001.5, "block", true],
      ["right edges 2 pixels apart", 1002, "block", false],
      ["notification area hidden", 1000, "none", false],
    ];
    for (const [label, right, display, shares] of table) {
      const page = makePage({ href: official() });
      const header = new FakeElement("header", { rect: { top: 0, height: 48, right: 1000 } });
      const main = new FakeElement("kv-main", { rect: { top: 0, height: 800, right } });
      const notifications = new FakeElement("notifications", { parent: main, display });
      page.document.found.set(HEADER_SELECTOR, header);
      page.document.found.set(NOTIFICATIONS_SELECTOR, notifications);
      page.run();
      assert.equal(header.classes.has("zt-desktop-header-notifications"), shares, label);
      assert.equal(notifications.classes.has("zt-desktop-notifications"), shares, label);
    }
  },

  a_size_change_of_the_header_moves_the_bar_at_once_from_9_to_17_pixels_and_back() {
    const page = makePage({ href: official() });
    const header = new FakeElement("header", { rect: { top: 0, height: 48, right: 1280 } });
    page.document.found.set(HEADER_SELECTOR, header);
    page.run();
    const properties = page.document.titlebar.properties;
    assert.equal(properties.get("--zt-window-controls-top"), "9px");
    assert.equal(properties.get("--zt-window-controls-right"), "12px");
    // Only the first 64 pixels of a header count: 100 pixels high centres the bar like 64 does.
    for (const [height, top] of [[100, "17px"], [64, "17px"], [63, "16.5px"], [48, "9px"]]) {
      header.rect = { top: 0, height, right: 1280 };
      page.observed.resizeCallback([]);
      assert.equal(page.frames.length, 0, `height ${height}: no frame is waited for`);
      assert.equal(properties.get("--zt-window-controls-top"), top, `height ${height}`);
    }
    // A header further down the viewport carries the bar with it.
    header.rect = { top: 40, height: 100, right: 1000 };
    page.observed.resizeCallback([]);
    assert.equal(properties.get("--zt-window-controls-top"), "57px");
    assert.equal(properties.get("--zt-window-controls-right"), "292px");
  },

  a_modal_dialog_takes_the_bar_to_the_top_corner_until_the_next_pass_after_it_has_gone() {
    const page = makePage({ href: official() });
    const header = new FakeElement("header", { rect: { top: 0, height: 100, right: 1000 } });
    page.document.found.set(HEADER_SELECTOR, header);
    page.run();
    const properties = page.document.titlebar.properties;
    const bar = () => [properties.get("--zt-window-controls-top"), properties.get("--zt-window-controls-right")];
    assert.deepEqual(bar(), ["17px", "292px"]);
    // A modal dialog is added to the page: the bar moves at the next frame.
    page.document.found.set(MODAL_SELECTOR, new FakeElement("dialog"));
    page.observed.mutationCallback([]);
    assert.deepEqual(bar(), ["17px", "292px"]);
    page.frames.shift()();
    assert.deepEqual(bar(), ["0px", "12px"]);
    assert.ok(header.classes.has("zt-desktop-header"), "the header stays docked");
    // It goes: the bar comes back at the next pass.
    page.document.found.delete(MODAL_SELECTOR);
    page.observed.mutationCallback([]);
    page.frames.shift()();
    assert.deepEqual(bar(), ["17px", "292px"]);
    // A dialog that turns modal by an attribute alone is not observed: the bar stays until a pass
    // that something else causes, here a size change of the header.
    assert.ok(page.observed.mutation.every(({ options }) => !options.attributes));
    page.document.found.set(MODAL_SELECTOR, new FakeElement("dialog"));
    assert.equal(page.frames.length, 0);
    assert.deepEqual(bar(), ["17px", "292px"]);
    page.observed.resizeCallback([]);
    assert.deepEqual(bar(), ["0px", "12px"]);
  },

  the_notification_area_gives_up_its_room_when_it_no_longer_shares_the_header() {
    const page = makePage({ href: official() });
    const header = new FakeElement("header", { rect: { top: 0, height: 48, right: 1000 } });
    const main = new FakeElement("kv-main", { rect: { top: 0, height: 800, right: 999 } });
    const notifications = new FakeElement("notifications", { parent: main });
    page.document.found.set(HEADER_SELECTOR, header);
    page.document.found.set(NOTIFICATIONS_SELECTOR, notifications);
    page.run();
    const shares = () => [header.classes.has("zt-desktop-header-notifications"), notifications.classes.has("zt-desktop-notifications")];
    assert.deepEqual(shares(), [true, true]);
    // The bar itself still docks to the header's right edge.
    assert.equal(page.document.titlebar.properties.get("--zt-window-controls-right"), "292px");
    const pass = () => {
      page.page.fire("resize", {});
      page.frames.shift()();
    };
    main.rect = { top: 0, height: 800, right: 1280 };
    pass();
    assert.deepEqual(shares(), [false, false], "right edges 280 pixels apart");
    main.rect = { top: 0, height: 800, right: 1001.9 };
    pass();
    assert.deepEqual(shares(), [true, true], "right edges 1.9 pixels apart");
    notifications.display = "none";
    pass();
    assert.deepEqual(shares(), [false, false], "hidden");
    notifications.display = "block";
    pass();
    assert.deepEqual(shares(), [true, true], "shown again");
    // Without a docked header the notification area never makes room.
    page.document.found.delete(HEADER_SELECTOR);
    pass();
    assert.deepEqual(shares(), [false, false], "no header");
    assert.ok(!header.classes.has("zt-desktop-header"));
    assert.deepEqual(page.document.titlebar.properties.get("--zt-window-controls-top"), "12px");
  },

  coalesces_layout_passes_to_one_per_animation_frame() {
    const page = mountedPage();
    assert.deepEqual(page.observed.mutation.map((m) => ({ ...m.options })), [{ childList: true, subtree: true }]);
    page.observed.mutationCallback([]);
    page.observed.mutationCallback([]);
    page.page.fire("resize", {});
    assert.equal(page.frames.length, 1);
    page.frames.shift()();
    page.observed.mutationCallback([]);
    assert.equal(page.frames.length, 1);
  },

  async buttons_run_their_window_operation_and_refresh_the_maximize_button() {
    const page = mountedPage();
    await settle();
    page.log.length = 0;
    page.appWindow.maximized = true;
    shadowPart(page, '[data-action="maximize"]').fire("click", {});
    await settle();
    assert.deepEqual(page.log, ["toggleMaximize", "isMaximized"]);
    const maximize = shadowPart(page, '[data-action="maximize"]');
    assert.equal(maximize.title, "Restore");
    assert.equal(maximize.attributes.get("aria-label"), "Restore");
    assert.ok(maximize.innerHTML.includes('<rect x="1.5" y="4" width="6.5" height="6.5" rx="1"/>'));

    page.log.length = 0;
    page.appWindow.maximized = false;
    shadowPart(page, '[data-action="minimize"]').fire("click", {});
    shadowPart(page, '[data-action="close"]').fire("click", {});
    await settle();
    assert.deepEqual(page.log.sort(), ["close", "isMaximized", "isMaximized", "minimize"]);
    assert.equal(maximize.title, "Maximize");
    assert.ok(maximize.innerHTML.includes('<rect x="1.5" y="1.5" width="9" height="9" rx="2"/>'));
  },

  async a_resize_of_the_window_refreshes_the_maximize_button() {
    const page = mountedPage();
    await settle();
    page.log.length = 0;
    page.appWindow.maximized = true;
    page.page.fire("resize", {});
    await settle();
    assert.deepEqual(page.log, ["isMaximized"]);
    assert.equal(shadowPart(page, '[data-action="maximize"]').title, "Restore");
  },

  async failures_are_written_to_the_console_and_change_nothing() {
    const page = mountedPage();
    await settle();
    page.log.length = 0;
    page.appWindow.failing.add("minimize");
    shadowPart(page, '[data-action="minimize"]').fire("click", {});
    await settle();
    assert.deepEqual(page.log, ["minimize"]);
    assert.equal(page.errors.length, 1);
    assert.equal(page.errors[0][0], "Could not change window state");
    assert.equal(page.errors[0][1].message, "minimize refused");

    const maximize = shadowPart(page, '[data-action="maximize"]');
    assert.equal(maximize.title, "Maximize");
    page.appWindow.maximized = true;
    page.appWindow.failing.add("isMaximized");
    page.page.fire("resize", {});
    await settle();
    assert.equal(page.errors.length, 2);
    assert.equal(page.errors[1][0], "Could not read window state");
    assert.equal(page.errors[1][1].message, "isMaximized refused");
    assert.equal(maximize.title, "Maximize");
  },

  async drag_areas_move_the_window_and_a_double_click_toggles_maximize() {
    const page = mountedPage();
    await settle();
    for (const selector of [".drag", ".window-top-drag"]) {
      page.log.length = 0;
      const area = shadowPart(page, selector);
      const press = mouseEvent(area);
      area.fire("mousedown", press);
      area.fire("mousedown", mouseEvent(area, { detail: 2 }));
      const other = mouseEvent(area, { button: 2 });
      area.fire("mousedown", other);
      await settle();
      assert.ok(press.prevented);
      assert.ok(!other.prevented);
      assert.deepEqual(page.log.filter((op) => op !== "isMaximized"), ["startDragging", "toggleMaximize"], selector);
    }
  },

  async a_press_on_an_empty_part_of_the_header_moves_the_window() {
    const header = new FakeElement("header", { rect: { top: 0, height: 48, right: 1280 } });
    const empty = new FakeElement("span", { parent: header });
    const link = new FakeElement("a", { parent: header });
    link.interactive = true;
    const outside = new FakeElement("div");
    const page = makePage({ href: official() });
    page.document.found.set(HEADER_SELECTOR, header);
    page.run();
    await settle();
    page.log.length = 0;
    const [press] = page.document.of("mousedown");
    assert.equal(press.capture, true);
    const table = [
      [mouseEvent(empty), "startDragging"],
      [mouseEvent(empty, { detail: 2 }), "toggleMaximize"],
      [mouseEvent(header), "startDragging"],
      [mouseEvent(link), null],
      [mouseEvent(outside), null],
      [mouseEvent(empty, { button: 1 }), null],
    ];
    for (const [event, operation] of table) {
      page.log.length = 0;
      press.listener(event);
      await settle();
      assert.deepEqual(page.log.filter((op) => op !== "isMaximized"), operation ? [operation] : []);
      assert.equal(event.prevented, operation !== null);
    }
  },
};

require("./run_case.js")(cases, caseName);
