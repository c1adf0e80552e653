// The extension panel half of oxle.js: the oxle.ui element tree with its
// callbacks by number, the canvas pen, dialogs, events, timers, extension
// commands, files and storage. It talks to the panel host through the native
// __oxle_panel, which only extension panels have, and answers the host
// through the __oxle_ui_* and __oxle_* globals below.
(function (global) {
  "use strict";

  const oxle = global.oxle;
  // Installed once per context: a second evaluation keeps the first state.
  if (!oxle || oxle.ui) return;

  const kPanelOnly = "oxle.ui works in extension panels (Developer \u25b8 Extensions)";
  const kTimersPanelOnly = "timers work in extension panels (a script runs once, from start to end)";
  const kDefaultSpacer = 8;

  let renderFn = null;
  let menuFn = null;
  let callbacks = [];
  let menuActions = [];
  const kept = [];
  const listeners = new Map();
  const timers = new Map();  // id -> {fn, args, due, every}; iterates in creation order
  let lastTimerId = 0;
  const commands = new Map();

  function hasPanel() {
    return typeof global.__oxle_panel === "function";
  }

  function panel(command, args) {
    if (!hasPanel()) throw new Error(kPanelOnly);
    const answer = global.__oxle_panel(command, JSON.stringify(args === undefined ? {} : args));
    return answer === "" || answer === undefined ? undefined : JSON.parse(answer);
  }

  function given(v) {
    return v !== undefined && v !== null;
  }

  function element(type, props, children) {
    return { type: type, props: props || {}, children: children || [] };
  }

  function childList(c) {
    if (!given(c)) return [];
    return Array.isArray(c) ? c : [c];
  }

  // (children) or (props, children); without a second argument the props'
  // own "children" member holds the children.
  function container(type, a, b, extra) {
    if (Array.isArray(a)) return element(type, Object.assign({}, extra), a);
    const props = Object.assign({}, a, extra);
    let children = b;
    if (b === undefined) children = props.children;
    delete props.children;
    return element(type, props, childList(children));
  }

  const ui = {
    panel(fn) {
      renderFn = fn;
      panel("refresh");
    },
    refresh() { panel("refresh"); },
    menu(fn) { menuFn = fn; },
    column(a, b) { return container("column", a, b); },
    row(a, b) { return container("row", a, b); },
    group(title, a, b) { return container("group", a, b, { title: title }); },
    label(t, props) { return element("label", Object.assign({ text: String(t) }, props)); },
    button(label, onClick, props) {
      return element("button", Object.assign({ label: label, onClick: onClick }, props));
    },
    checkbox(label, value, onChange, props) {
      return element("checkbox", Object.assign({ label: label, value: !!value, onChange: onChange }, props));
    },
    slider(props) { return element("slider", props); },
    number(props) { return element("number", props); },
    dropdown(props) { return element("dropdown", props); },
    text(props) { return element("text", props); },
    color(props) { return element("color", props); },
    tabs(props) { return element("tabs", props); },
    list(props) { return element("list", props); },
    canvas(props) { return element("canvas", props); },
    curve(props) { return element("curve", props); },
    progress(value, props) { return element("progress", Object.assign({ value: value }, props)); },
    separator() { return element("separator"); },
    spacer(size) { return element("spacer", { size: size === undefined ? kDefaultSpacer : size }); },
    image(src, props) { return element("image", Object.assign({ src: String(src) }, props)); },
    imageSize(src) { return panel("image.size", { src: String(src) }); },
    get theme() { return panel("theme"); },
    // Dialogs answer later through __oxle_ui_event with "k" + the id.
    chooseFile(opts, cb) {
      const o = opts || {};
      return panel("chooseFile", {
        filters: given(o.filters) ? o.filters : [], save: !!o.save,
        name: given(o.name) ? String(o.name) : "", id: keep(cb),
      });
    },
    confirm(opts, cb) {
      return dialog("confirm", opts, "message", { title: "Are you sure?", message: "", ok: "OK" }, cb);
    },
    prompt(opts, cb) {
      return dialog("prompt", opts, "title", { title: "Enter a value", value: "", placeholder: "", ok: "OK" }, cb);
    },
  };

  function keep(cb) {
    kept.push(cb);
    return kept.length - 1;
  }

  // A dialog's texts, from an options object or from one text that stands
  // for `field`; each missing text takes its default.
  function dialog(command, opts, field, defaults, cb) {
    const o = given(opts) && typeof opts === "object" ? opts : given(opts) ? { [field]: opts } : {};
    const args = {};
    for (const name of Object.keys(defaults)) args[name] = given(o[name]) ? String(o[name]) : defaults[name];
    args.id = keep(cb);
    return panel(command, args);
  }

  // The tree as the host reads it: every function prop becomes {"$cb": n},
  // numbered depth first, props before children.
  function walk(node) {
    if (node === null || typeof node !== "object") return null;
    const props = {};
    const source = node.props !== null && typeof node.props === "object" ? node.props : {};
    for (const name of Object.keys(source)) {
      const v = source[name];
      if (typeof v === "function") {
        callbacks.push(v);
        props[name] = { $cb: callbacks.length - 1 };
      } else {
        props[name] = v;
      }
    }
    const children = [];
    for (const child of Array.isArray(node.children) ? node.children : []) {
      const walked = walk(child);
      if (walked !== null) children.push(walked);
    }
    return { type: node.type, props: props, children: children };
  }

  function argList(json) {
    if (json === undefined || json === "") return [];
    const parsed = JSON.parse(json);
    return Array.isArray(parsed) ? parsed : [parsed];
  }

  // A canvas' drawing, recorded for the host to replay.
  function makePen() {
    const ops = [];
    const rec = (...a) => { ops.push(a); };
    const or = (v, d) => (v ? v : d);
    const pen = {
      fillRect(x, y, w, h, color, radius) { rec("fr", x, y, w, h, color, or(radius, 0)); },
      strokeRect(x, y, w, h, color, width, radius) { rec("sr", x, y, w, h, color, or(width, 1), or(radius, 0)); },
      line(x0, y0, x1, y1, color, width) { rec("ln", x0, y0, x1, y1, color, or(width, 1)); },
      circle(x, y, r, color) { rec("ci", x, y, r, color); },
      strokeCircle(x, y, r, color, width) { rec("sc", x, y, r, color, or(width, 1)); },
      beginPath() { rec("bp"); },
      moveTo(x, y) { rec("mt", x, y); },
      lineTo(x, y) { rec("lt", x, y); },
      cubicTo(x1, y1, x2, y2, x, y) { rec("ct", x1, y1, x2, y2, x, y); },
      quadTo(x1, y1, x, y) { rec("qt", x1, y1, x, y); },
      closePath() { rec("cp"); },
      fill(color) { rec("fp", color); },
      stroke(color, width) { rec("sp", color, or(width, 1)); },
      text(s, x, y, o) {
        const opt = o || {};
        const op = ["tx", String(s), x, y, or(opt.color, "text"), or(opt.font, "body"), or(opt.align, "left")];
        if (given(opt.size)) op.push(opt.size);
        ops.push(op);
      },
      // An opacity of 0 is kept: it hides the picture.
      image(src, x, y, w, h, o) {
        const opt = o || {};
        rec("im", String(src), x, y, or(w, 0), or(h, 0), given(opt.opacity) ? opt.opacity : 1);
      },
      save() { rec("sv"); },
      restore() { rec("rs"); },
      translate(x, y) { rec("tr", x, y); },
      rotate(degrees, cx, cy) { rec("ro", degrees, or(cx, 0), or(cy, 0)); },
      scale(sx, sy) { rec("scl", sx, given(sy) ? sy : sx); },
      clipRect(x, y, w, h, radius) { rec("cr", x, y, w, h, or(radius, 0)); },
      clip() { rec("cl"); },
      setOpacity(a) { rec("op", a); },
      setBlend(mode) { rec("bl", given(mode) ? String(mode) : "normal"); },
      setDash(pattern) { rec("ds", given(pattern) ? pattern : null); },
      setShadow(color, blur, dx, dy) { rec("sh", given(color) ? color : null, or(blur, 0), or(dx, 0), or(dy, 0)); },
      linearGradient(x0, y0, x1, y1, stops) { return { $grad: "linear", p: [x0, y0, x1, y1], stops: stops }; },
      radialGradient(cx, cy, r, stops) { return { $grad: "radial", p: [cx, cy, r], stops: stops }; },
    };
    return { pen: pen, ops: ops };
  }

  function nextDue() {
    let next = Infinity;
    for (const t of timers.values()) next = Math.min(next, t.due);
    return next === Infinity ? 0 : next;
  }

  function sendNextDue() {
    panel("timers", { next: nextDue() });
  }

  function addTimer(kind, minimum, fn, ms, args) {
    if (typeof fn !== "function") throw new Error(kind + " takes a function");
    if (!hasPanel()) throw new Error(kTimersPanelOnly);
    const wait = Math.max(typeof ms === "number" && !Number.isNaN(ms) ? ms : 0, minimum);
    const id = ++lastTimerId;
    timers.set(id, { fn: fn, args: args, due: Date.now() + wait, every: kind === "setInterval" ? wait : 0 });
    sendNextDue();
    return id;
  }

  function clearTimer(id) {
    if (timers.delete(id)) sendNextDue();
  }

  Object.assign(oxle, {
    ui: ui,
    on(name, fn) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
    },
    off(name, fn) {
      const list = listeners.get(name);
      if (list) listeners.set(name, list.filter((f) => f !== fn));
    },
    setTimeout(fn, ms, ...args) { return addTimer("setTimeout", 0, fn, ms, args); },
    setInterval(fn, ms, ...args) { return addTimer("setInterval", 1, fn, ms, args); },
    clearTimeout: clearTimer,
    clearInterval: clearTimer,
    addCommand(id, name, run, opts) {
      if (typeof run !== "function") throw new Error("addCommand(id, name, run): run is a function");
      commands.set(String(id), run);
      const shortcut = opts && given(opts.shortcut) ? String(opts.shortcut) : "";
      return panel("command.add", { id: String(id), name: String(name), shortcut: shortcut });
    },
    removeCommand(id) {
      commands.delete(String(id));
      panel("command.remove", { id: String(id) });
    },
    extension: {
      read(path) { return panel("ext.read", { path: path }); },
    },
    storage: {
      get(key, fallback) {
        const v = panel("storage.get", { key: key });
        return v === undefined || v === null ? fallback : v;
      },
      set(key, value) { panel("storage.set", { key: key, value: value }); },
    },
  });

  for (const name of ["setTimeout", "setInterval", "clearTimeout", "clearInterval"]) {
    if (typeof global[name] !== "function") global[name] = oxle[name];
  }

  // What the panel host calls. Arguments arrive as texts.
  global.__oxle_ui_render = function () {
    callbacks = [];
    if (!renderFn) return "";
    return JSON.stringify(walk(renderFn()));
  };

  global.__oxle_ui_event = function (id, argsJson) {
    const key = String(id);
    const fn = key.startsWith("k") ? kept[Number(key.slice(1))] : callbacks[Number(key)];
    if (typeof fn !== "function") return false;
    return fn(...argList(argsJson)) === true;
  };

  global.__oxle_ui_draw = function (id, width, height) {
    const fn = callbacks[Number(id)];
    if (typeof fn !== "function") return "[]";
    const drawing = makePen();
    fn(drawing.pen, Number(width), Number(height));
    return JSON.stringify(drawing.ops);
  };

  global.__oxle_ui_menu = function () {
    menuActions = [];
    const rows = menuFn ? menuFn() : [];
    const out = (Array.isArray(rows) ? rows : []).map((row) => {
      if (row === "-" || row === "" || !given(row)) return { separator: true };
      menuActions.push(row.onClick);
      return {
        label: given(row.label) ? String(row.label) : "",
        checked: !!row.checked,
        enabled: row.enabled !== false,
        id: menuActions.length - 1,
      };
    });
    return JSON.stringify(out);
  };

  global.__oxle_ui_menuPick = function (id) {
    const fn = menuActions[Number(id)];
    if (typeof fn === "function") fn();
  };

  global.__oxle_dispatch = function (name, argsJson) {
    const args = argList(argsJson);
    for (const fn of (listeners.get(String(name)) || []).slice()) fn(...args);
  };

  // Runs the due timers once each. A late interval is due again one period
  // after its old due time, or a millisecond from now, whichever is later.
  global.__oxle_timers_tick = function () {
    const now = Date.now();
    let failed = false;
    let firstError;
    for (const [id, t] of Array.from(timers.entries())) {
      if (t.due > now || timers.get(id) !== t) continue;
      if (t.every > 0) t.due = Math.max(t.due + t.every, now + 1);
      else timers.delete(id);
      try {
        t.fn(...t.args);
      } catch (e) {
        timers.delete(id);
        if (!failed) {
          failed = true;
          firstError = e;
        }
      }
    }
    sendNextDue();
    if (failed) throw firstError;
  };

  global.__oxle_command = function (id) {
    const fn = commands.get(String(id));
    if (typeof fn === "function") fn();
  };
})(globalThis);
