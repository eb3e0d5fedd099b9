// Talvane's window controls. The main window has no system frame, so on official and launcher
// pages this script withholds the browser's developer, reload and print shortcuts and draws
// minimize, maximize-or-restore and close buttons, with two drag areas, into the page's
// #mevoke-titlebar, docked to the right end of the page's header. It drives the window only
// through the shell's page interface (window.talvaneShell.window), whose operations each answer a
// promise.
//
// Injected at document start, before any script of the page, top frame only. The site hosts are
// filled in at build time.
(() => {
  "use strict";

  if (window.top !== window.self) {
    return;
  }

  const OFFICIAL_ORIGINS = ["https://@TALVANE_SITE_A_HOST@", "https://@TALVANE_SITE_B_HOST@"];
  // The shell serves the launcher only on its custom scheme; the engine may report that origin as
  // opaque, hence the key below.
  const LOCAL_ORIGIN_KEYS = ["talvane://localhost"];

  const originKey = (url) => (url.origin === "null" ? `${url.protocol}//${url.host}` : url.origin);

  let pageUrl;
  try {
    pageUrl = new URL(window.location.href);
  } catch {
    return;
  }
  if (!OFFICIAL_ORIGINS.includes(pageUrl.origin) && !LOCAL_ORIGIN_KEYS.includes(originKey(pageUrl))) {
    return;
  }

  // --- Shortcuts -------------------------------------------------------------------------------

  const ALWAYS_WITHHELD = new Set(["f12", "f5"]);
  const WITHHELD_WITH_SHIFT = new Set(["i", "j", "c", "k"]);
  const WITHHELD_WITHOUT_ALT = new Set(["u", "p", "s", "r", "l", "n", "t", "w"]);

  const isWithheld = (event) => {
    const key = String(event.key ?? "").toLowerCase();
    const modifier = event.ctrlKey || event.metaKey;
    return (
      ALWAYS_WITHHELD.has(key) ||
      (modifier && event.shiftKey && WITHHELD_WITH_SHIFT.has(key)) ||
      (modifier && !event.altKey && WITHHELD_WITHOUT_ALT.has(key))
    );
  };

  // Capture phase on the window, registered before the page's scripts: the page never sees them.
  window.addEventListener(
    "keydown",
    (event) => {
      if (isWithheld(event)) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
    },
    true,
  );

  // --- Controls --------------------------------------------------------------------------------

  const HEADER_SELECTOR = ".kv-conversation-header, .kv-friends-toolbar, .cc-topbar";
  const NOTIFICATIONS_SELECTOR = ".kv-main > .kv-global-notifications";
  const MODAL_SELECTOR = '[role="dialog"][aria-modal="true"]';
  const INTERACTIVE_SELECTOR =
    'button, a, input, textarea, select, [role="button"], [contenteditable="true"]';

  const PAGE_STYLE =
    "#mevoke-titlebar{position:fixed;top:0;left:0;right:0;height:80px;pointer-events:none;z-index:2147483647}" +
    ".zt-desktop-header{padding-right:144px!important}" +
    ".zt-desktop-header-notifications{padding-right:184px!important}" +
    ".kv-global-notifications.zt-desktop-notifications{right:144px!important}";

  const SHADOW_STYLE =
    ':host{color:var(--text-muted,#9698a5);font:600 13px var(--font-geist-sans,"Segoe UI",sans-serif);' +
    "-webkit-user-select:none;user-select:none}" +
    "*{box-sizing:border-box}" +
    ".bar{position:absolute;top:var(--zt-window-controls-top,12px);right:var(--zt-window-controls-right,12px);" +
    "height:30px;display:flex;align-items:center;gap:4px;pointer-events:auto}" +
    ".drag{width:12px;height:100%;cursor:grab}" +
    ".window-top-drag{position:absolute;top:8px;left:0;right:0;height:12px;cursor:grab;pointer-events:auto}" +
    ".controls{position:relative;z-index:1;display:flex;align-items:center;gap:4px}" +
    "button{display:grid;place-items:center;width:36px;height:30px;margin:0;padding:0;border:0;" +
    "border-radius:9px;background:transparent;color:inherit;cursor:pointer;" +
    "transition:background-color 120ms,color 120ms}" +
    // Hover colours hold only while the pointer is known to be here (see pointerAway below).
    ".bar:not(.pointer-away) button:hover{background:var(--bg-modifier-hover,#ffffff0a);" +
    "color:var(--text-primary,#fff)}" +
    ".bar:not(.pointer-away) button.close:hover{" +
    "background:color-mix(in srgb,var(--danger,#ef6370) 15%,transparent);color:var(--danger,#ef6370)}" +
    "button:focus-visible{outline:2px solid var(--accent,#9581ec);outline-offset:-3px}" +
    "svg{width:12px;height:12px;fill:none;stroke:currentColor;stroke-width:1.5;stroke-linecap:round;" +
    "stroke-linejoin:round;pointer-events:none}" +
    "@media (prefers-reduced-motion:reduce){button{transition:none}}";

  const MINIMIZE_ICON = '<svg viewBox="0 0 12 12"><path d="M1 6h10"/></svg>';
  const MAXIMIZE_ICON = '<svg viewBox="0 0 12 12"><rect x="1.5" y="1.5" width="9" height="9" rx="2"/></svg>';
  const RESTORE_ICON =
    '<svg viewBox="0 0 12 12"><path d="M4 3V2a.5.5 0 0 1 .5-.5H10a.5.5 0 0 1 .5.5v5.5a.5.5 0 0 1-.5.5H9"/>' +
    '<rect x="1.5" y="4" width="6.5" height="6.5" rx="1"/></svg>';
  const CLOSE_ICON = '<svg viewBox="0 0 12 12"><path d="m1.5 1.5 9 9m0-9-9 9"/></svg>';

  const SHADOW_MARKUP =
    '<div class="window-top-drag" aria-hidden="true" title="Drag to move Talvane"></div>' +
    '<div class="bar" role="toolbar" aria-label="Window controls">' +
    '<div class="drag" title="Move window"></div>' +
    '<div class="controls">' +
    `<button type="button" data-action="minimize" aria-label="Minimize" title="Minimize">${MINIMIZE_ICON}</button>` +
    `<button type="button" data-action="maximize" aria-label="Maximize" title="Maximize">${MAXIMIZE_ICON}</button>` +
    `<button type="button" data-action="close" class="close" aria-label="Close" title="Close">${CLOSE_ICON}</button>` +
    "</div></div>";

  const mount = () => {
    const titlebar = document.getElementById("mevoke-titlebar");
    const shell = window.talvaneShell;
    if (!titlebar || titlebar.shadowRoot || !shell || !shell.window) {
      return;
    }
    const appWindow = shell.window;

    const pageStyle = document.createElement("style");
    pageStyle.textContent = PAGE_STYLE;
    (document.head ?? document.documentElement).appendChild(pageStyle);

    const root = titlebar.attachShadow({ mode: "open" });
    root.innerHTML = `<style>${SHADOW_STYLE}</style>${SHADOW_MARKUP}`;
    const minimizeButton = root.querySelector('[data-action="minimize"]');
    const maximizeButton = root.querySelector('[data-action="maximize"]');
    const closeButton = root.querySelector('[data-action="close"]');
    const bar = root.querySelector(".bar");
    const dragHandle = root.querySelector(".drag");
    const topDragStrip = root.querySelector(".window-top-drag");

    let dockedHeader = null;
    let layoutQueued = false;

    const updateMaximize = async () => {
      let maximized;
      try {
        maximized = await appWindow.isMaximized();
      } catch (error) {
        console.error("Could not read window state", error);
        return;
      }
      const label = maximized ? "Restore" : "Maximize";
      maximizeButton.title = label;
      maximizeButton.setAttribute("aria-label", label);
      maximizeButton.innerHTML = maximized ? RESTORE_ICON : MAXIMIZE_ICON;
    };

    const run = async (operation) => {
      try {
        await operation();
      } catch (error) {
        console.error("Could not change window state", error);
        return;
      }
      await updateMaximize();
    };

    const minimize = () => appWindow.minimize();
    const toggleMaximize = () => appWindow.toggleMaximize();
    const close = () => appWindow.close();
    const startDragging = () => appWindow.startDragging();

    // A press of the primary button moves the window; the second click of a double click
    // toggles maximize instead.
    const pressToMove = (event) => {
      event.preventDefault();
      run(event.detail === 2 ? toggleMaximize : startDragging);
    };

    // A size change of the docked header lays out at once; everything else waits for a frame.
    const headerObserver = new ResizeObserver(() => position());

    const position = () => {
      const header = document.querySelector(HEADER_SELECTOR);
      if (header !== dockedHeader) {
        if (dockedHeader) {
          dockedHeader.classList.remove("zt-desktop-header");
          dockedHeader.classList.remove("zt-desktop-header-notifications");
          headerObserver.unobserve(dockedHeader);
        }
        dockedHeader = header;
        if (dockedHeader) {
          dockedHeader.classList.add("zt-desktop-header");
          headerObserver.observe(dockedHeader);
        }
      }
      const headerRect = dockedHeader ? dockedHeader.getBoundingClientRect() : null;
      const modalOpen = document.querySelector(MODAL_SELECTOR) !== null;

      const notifications = document.querySelector(NOTIFICATIONS_SELECTOR);
      const notificationsRect = notifications?.parentElement?.getBoundingClientRect() ?? null;
      const sharesHeader =
        headerRect !== null &&
        notificationsRect !== null &&
        Math.abs(headerRect.right - notificationsRect.right) < 2 &&
        window.getComputedStyle(notifications).display !== "none";
      dockedHeader?.classList.toggle("zt-desktop-header-notifications", sharesHeader);
      notifications?.classList.toggle("zt-desktop-notifications", sharesHeader);

      let top = "12px";
      if (modalOpen) {
        top = "0px";
      } else if (headerRect) {
        // Centres the 30-pixel bar on the header's first 64 pixels.
        top = `${headerRect.top + Math.min(headerRect.height, 64) / 2 - 15}px`;
      }
      const right = headerRect && !modalOpen ? `${window.innerWidth - headerRect.right + 12}px` : "12px";
      titlebar.style.setProperty("--zt-window-controls-top", top);
      titlebar.style.setProperty("--zt-window-controls-right", right);
    };

    const schedule = () => {
      if (layoutQueued) {
        return;
      }
      layoutQueued = true;
      window.requestAnimationFrame(() => {
        layoutQueued = false;
        position();
      });
    };

    minimizeButton.addEventListener("click", () => run(minimize));
    maximizeButton.addEventListener("click", () => run(toggleMaximize));
    closeButton.addEventListener("click", () => run(close));
    for (const area of [dragHandle, topDragStrip]) {
      area.addEventListener("mousedown", (event) => {
        if (event.button === 0) {
          pressToMove(event);
        }
      });
    }
    // The engine keeps the element last under the pointer hovered until the pointer moves over
    // the page again. A window hidden to the tray under the pointer never hears it leave, so the
    // close button would come back lit wherever the pointer is by then. The hover colours are
    // dropped whenever the window is hidden or loses the pointer, until the pointer moves over the
    // bar again: to another place than where it last was, since the engine repeats the last move
    // by itself when the page's layout changes.
    let lastPointer = "";
    const pointerAway = () => bar.classList.add("pointer-away");
    window.addEventListener("mevoke:window-hidden", pointerAway);
    window.addEventListener("blur", pointerAway);
    document.documentElement.addEventListener("mouseleave", pointerAway);
    bar.addEventListener("mousemove", (event) => {
      const pointer = `${event.screenX},${event.screenY}`;
      if (pointer !== lastPointer) {
        lastPointer = pointer;
        bar.classList.remove("pointer-away");
      }
    });
    window.addEventListener("resize", () => updateMaximize());
    new MutationObserver(() => schedule()).observe(document.body ?? document.documentElement, {
      childList: true,
      subtree: true,
    });
    window.addEventListener("resize", schedule);
    document.addEventListener(
      "mousedown",
      (event) => {
        const target = event.target;
        if (!dockedHeader || !target || !dockedHeader.contains(target)) {
          return;
        }
        if (typeof target.closest === "function" && target.closest(INTERACTIVE_SELECTOR)) {
          return;
        }
        if (event.button !== 0) {
          return;
        }
        pressToMove(event);
      },
      true,
    );

    position();
    updateMaximize();
  };

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", mount, { once: true });
  } else {
    mount();
  }
})();
