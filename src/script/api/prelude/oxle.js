// oxle.js: objects over the application's commands; every change is an undo step, and a script run
// from the menu is one step as a whole. Times are seconds, ids are numbers; the typings are in "oxle.d.ts".
(function (global) {
  "use strict";

  // The native bridge, taken once so that a script's own globals can't
  // come between the objects and the application.
  const bridge = global.__oxle_call;

  // Runs a command of the application. The answer is JSON text; an empty
  // answer (a null result) is undefined. A refusal arrives as an exception.
  function call(command, args) {
    const answer = bridge(command, JSON.stringify(args === undefined ? {} : args));
    return answer === "" ? undefined : JSON.parse(answer);
  }

  // A value as a log line or message shows it. What JSON can't write (a
  // function, a cycle) is shown by its string conversion instead.
  function text(v) {
    if (typeof v === "string") return v;
    if (v === undefined) return "undefined";
    let written;
    try {
      written = JSON.stringify(v);
    } catch (e) {
      written = undefined;
    }
    return written === undefined ? String(v) : written;
  }

  function quoted(name) {
    return "\"" + String(name) + "\"";
  }

  function lower(v) {
    return String(v).toLowerCase();
  }

  // The entry whose "match" is exactly `name`, else the first whose display
  // name equals it ignoring case.
  function byMatchThenName(entries, name) {
    const exact = entries.find((e) => e.match === name);
    if (exact) return exact;
    const want = lower(name);
    return entries.find((e) => lower(e.name) === want);
  }

  function fail(message) {
    throw new Error(message);
  }

  function ids(list) {
    return (list || []).map((o) => (o !== null && typeof o === "object" ? o.id : o));
  }

  class Property {
    constructor(layer, matchName, effect) {
      this.layer = layer;
      this.matchName = matchName;
      this.effect = effect || null;
    }
    _ref(extra) {
      const r = { comp: this.layer.comp.id, layer: this.layer.id, match: this.matchName };
      if (this.effect) r.effect = this.effect.id;
      return Object.assign(r, extra);
    }
    get info() { return call("prop.get", this._ref()); }
    get name() { return this.info.name; }
    get type() { return this.info.type; }
    get value() { return this.info.value; }
    set value(v) { this.setValue(v); }
    get animated() { return this.info.animated; }
    get expression() { return this.info.expression; }
    set expression(e) { call("prop.setExpression", this._ref({ expression: e })); }
    get expressionEnabled() { return this.info.expressionEnabled; }
    set expressionEnabled(on) { call("prop.setExpression", this._ref({ enabled: !!on })); }
    valueAt(time) { return call("prop.get", this._ref({ time: time })).value; }
    setValue(value, time) {
      call("prop.set", this._ref({ value: value, time: time }));
      return this;
    }
    setAnimated(on, time) {
      call("prop.setAnimated", this._ref({ animated: !!on, time: time }));
      return this;
    }
    get keys() { return call("prop.keys", this._ref()); }
    // setKey(time, value, {interpolation, easeIn, easeOut}) or setKey({time, value, ...}).
    setKey(time, value, ease) {
      let key;
      if (time !== null && typeof time === "object") {
        key = Object.assign({}, time);
      } else {
        key = Object.assign({}, ease);
        key.time = time;
        if (value !== undefined) key.value = value;
      }
      if (typeof key.time !== "number") {
        fail("setKey(time, value, {interpolation, easeIn, easeOut}) or setKey({time, value, \u2026}): " +
             "time in seconds, got " + JSON.stringify(key.time));
      }
      call("prop.setKey", this._ref(key));
      return this;
    }
    removeKey(time) { return call("prop.removeKey", this._ref({ time: time })); }
    setKeys(keys) {
      call("prop.setKeys", this._ref({ keys: keys }));
      return this;
    }
    reset(time) { return call("prop.reset", this._ref({ time: time })); }
    get modifiers() {
      return call("prop.modifiers", this._ref()).map((e) => new Modifier(this, e.index));
    }
    addModifier(type) {
      return new Modifier(this, call("prop.addModifier", this._ref({ type: type })));
    }
  }

  class Modifier {
    constructor(property, index) {
      this.property = property;
      this.index = index;
    }
    _entry() {
      const entry = call("prop.modifiers", this.property._ref())[this.index];
      if (!entry) fail("the modifier is gone");
      return entry;
    }
    get type() { return this._entry().type; }
    get name() { return this._entry().name; }
    get enabled() { return this._entry().enabled; }
    set enabled(on) {
      call("prop.setModifier", this.property._ref({ index: this.index, enabled: !!on }));
    }
    _setting(entry) {
      return new Property(this.property.layer, entry.match, this.property.effect);
    }
    get settings() { return (this._entry().settings || []).map((s) => this._setting(s)); }
    setting(name) {
      const want = lower(name);
      const found = (this._entry().settings || []).find((s) => s.setting === name || lower(s.name) === want);
      if (!found) fail("the modifier has no setting " + quoted(name));
      return this._setting(found);
    }
    remove() { call("prop.removeModifier", this.property._ref({ index: this.index })); }
  }

  class Effect {
    constructor(layer, id) {
      this.layer = layer;
      this.id = id;
    }
    _addr(extra) {
      return Object.assign({ comp: this.layer.comp.id, layer: this.layer.id, effect: this.id }, extra);
    }
    _list() { return this.layer.info.effects || []; }
    _entry() {
      const entry = this._list().find((e) => e.id === this.id);
      if (!entry) fail("the effect is gone");
      return entry;
    }
    get name() { return this._entry().name; }
    set name(n) { call("effect.set", this._addr({ name: n })); }
    get matchName() { return this._entry().matchName; }
    get enabled() { return this._entry().enabled; }
    set enabled(on) { call("effect.set", this._addr({ enabled: !!on })); }
    get index() { return this._list().findIndex((e) => e.id === this.id); }
    moveTo(index) {
      call("effect.set", this._addr({ index: index }));
      return this;
    }
    get properties() {
      return call("layer.properties", this._addr()).map((e) => new Property(this.layer, e.match, this));
    }
    property(name) {
      const found = byMatchThenName(call("layer.properties", this._addr()), name);
      if (!found) fail(quoted(this.name) + " has no parameter " + quoted(name));
      return new Property(this.layer, found.match, this);
    }
    remove() { call("effect.remove", this._addr()); }
    addPin(rest, at, time) { return call("rig.addPin", this._addr({ rest: rest, at: at, time: time })); }
    removePin(index) { return call("rig.removePin", this._addr({ index: index })); }
    maskPoints(points, time) { return call("ai.maskPoints", this._addr({ points: points, time: time })); }
    trackMask(direction) {
      return call("ai.maskTrack", this._addr({ direction: direction === undefined ? "forward" : direction }));
    }
  }

  class Layer {
    constructor(comp, id) {
      this.comp = comp;
      this.id = id;
    }
    _l(extra) { return Object.assign({ comp: this.comp.id, layer: this.id }, extra); }
    _set(changes) {
      call("layer.set", this._l(changes));
      return this;
    }
    _layerOrNull(id) { return id === null || id === undefined ? null : new Layer(this.comp, id); }
    get info() { return call("layer.info", this._l()); }
    get name() { return this.info.name; }
    set name(v) { this._set({ name: v }); }
    get kind() { return this.info.kind; }
    get index() { return this.info.index; }
    get inPoint() { return this.info.inPoint; }
    set inPoint(v) { this._set({ inPoint: v }); }
    get outPoint() { return this.info.outPoint; }
    set outPoint(v) { this._set({ outPoint: v }); }
    get startTime() { return this.info.startTime; }
    get visible() { return this.info.visible; }
    set visible(v) { this._set({ visible: !!v }); }
    get threeD() { return this.info.threeD; }
    set threeD(v) { this._set({ threeD: !!v }); }
    get audioEnabled() { return this.info.audioEnabled; }
    set audioEnabled(v) { this._set({ audioEnabled: !!v }); }
    get blendMode() { return this.info.blendMode; }
    set blendMode(v) { this._set({ blendMode: v }); }
    get matteMode() { return this.info.matteMode; }
    set matteMode(v) { this._set({ matteMode: v }); }
    moveTo(index) { return this._set({ index: index }); }
    shift(seconds) {
      call("layer.shift", this._l({ delta: seconds }));
      return this;
    }
    get parent() { return this._layerOrNull(this.info.parent); }
    set parent(layer) { this._set({ parent: layer ? layer.id : null }); }
    get matte() { return this._layerOrNull(this.info.matte); }
    set matte(layer) { this._set({ matte: layer ? layer.id : null }); }
    setMatte(layer, mode) {
      const changes = { matte: layer ? layer.id : null };
      if (mode !== undefined) changes.matteMode = mode;
      return this._set(changes);
    }
    get source() {
      const id = this.info.source;
      return id === null || id === undefined ? null : oxle.project.item(id);
    }
    remove() { call("layer.remove", this._l()); }
    duplicate() { return new Layer(this.comp, call("layer.duplicate", this._l())); }
    split(time) { return new Layer(this.comp, call("layer.split", this._l({ time: time }))); }
    get properties() {
      return call("layer.properties", this._l()).map((e) => new Property(this, e.match, null));
    }
    property(name) {
      const found = byMatchThenName(call("layer.properties", this._l()), name);
      if (!found) fail("layer " + quoted(this.name) + " has no property " + quoted(name));
      return new Property(this, found.match, null);
    }
    get effects() { return (this.info.effects || []).map((e) => new Effect(this, e.id)); }
    effect(which) {
      const info = this.info;
      const list = info.effects || [];
      let found;
      if (typeof which === "number") {
        found = list[which];
      } else {
        const want = lower(which);
        found = list.find((e) => e.name === which) ||
                list.find((e) => e.matchName === which) ||
                list.find((e) => lower(e.name) === want);
      }
      if (!found) fail("layer " + quoted(info.name) + " has no effect " + quoted(which));
      return new Effect(this, found.id);
    }
    addEffect(effect) { return new Effect(this, call("effect.add", this._l({ effect: effect }))); }
    get textAnimator() { return call("textAnimator.get", this._l()); }
    setTextAnimator(changes) {
      call("textAnimator.set", Object.assign(this._l(), changes));
      return this;
    }
    applyTextAnimatorPreset(side, name) {
      call("textAnimator.set", this._l({ preset: { side: side, name: name } }));
      return this;
    }
    removeTextAnimator() {
      call("textAnimator.remove", this._l());
      return this;
    }
    get textStyles() { return call("text.styles", this._l()); }
    setTextStyle(style, where) {
      return call("text.setStyle", Object.assign(this._l({ style: style }), where));
    }
    get grade() { return call("grade.get", this._l()); }
    setGrade(changes, reset) {
      call("grade.set", this._l({ grade: changes, reset: !!reset }));
      return this;
    }
    saveLook(name) { return call("looks.save", this._l({ name: name })); }
    applyLook(name) {
      call("looks.apply", this._l({ name: name }));
      return this;
    }
    set physics(on) { call("physics.set", this._l({ on: !!on })); }
    generateCaptions() { return call("ai.captions", this._l()); }
    autoCut() { return call("ai.autoCut", this._l()); }
  }

  // Layer kinds that comp.addLayer makes from options alone, by method name.
  const kAddKinds = {
    addSolid: "solid", addNull: "null", addRectangle: "rectangle", addEllipse: "ellipse",
    addCamera: "camera", addLight: "light", add3DShape: "shape3d", addAdjustment: "adjustment",
    addParticles: "particles",
  };

  class Comp {
    constructor(id) { this.id = id; }
    _c(extra) { return Object.assign({ comp: this.id }, extra); }
    _add(kind, own, options) {
      const args = Object.assign(this._c({ kind: kind }), own, options);
      return new Layer(this, call("comp.addLayer", args));
    }
    get info() { return call("comp.info", this._c()); }
    get name() { return this.info.name; }
    set name(n) { call("project.renameItem", { item: this.id, name: n }); }
    get width() { return this.info.width; }
    get height() { return this.info.height; }
    get fps() { return this.info.fps; }
    get duration() { return this.info.duration; }
    get background() { return this.info.background; }
    get workArea() { return this.info.workArea; }
    get renderer() { return this.info.renderer; }
    set renderer(name) { this.rendererProperty("renderer.engine").setValue(name); }
    get numLayers() { return this.info.layerCount; }
    setWorkArea(start, end) {
      call("comp.workArea", this._c({ start: start, end: end }));
      return this;
    }
    get rendererProperties() { return call("comp.rendererProperties", this._c()); }
    rendererProperty(which) {
      const found = byMatchThenName(this.rendererProperties, which);
      if (!found) fail("the comp has no setting " + quoted(which) + " - rendererProperties lists them");
      return new Property({ comp: this, id: null }, found.match, null);
    }
    setSettings(s) {
      call("comp.settings", Object.assign(this._c(), s));
      return this;
    }
    get layers() { return call("comp.layers", this._c()).map((e) => new Layer(this, e.id)); }
    layer(which) {
      const list = call("comp.layers", this._c());
      let found;
      if (typeof which === "number") found = list[which];
      else if (which !== null && typeof which === "object") found = list.find((e) => e.id === which.id);
      else found = list.find((e) => e.name === which);
      if (!found) fail("comp " + quoted(this.name) + " has no layer " + text(which));
      return new Layer(this, found.id);
    }
    get selectedLayers() {
      const layers = (call("comp.selection") || []).map((id) => new Layer(this, id));
      const order = new Map(layers.map((l) => [l, l.index]));
      return layers.sort((a, b) => order.get(a) - order.get(b));
    }
    set selectedLayers(layers) { call("comp.setSelection", { layers: ids(layers) }); }
    get selectedKeys() {
      return (call("comp.selectedKeys") || []).map((e) => {
        const layer = new Layer(this, e.layer);
        const effect = e.effect ? new Effect(layer, e.effect) : null;
        return { property: new Property(layer, e.match, effect), times: e.times };
      });
    }
    set selectedKeys(keys) {
      call("comp.setSelectedKeys", { keys: (keys || []).map((k) => k.property._ref({ times: k.times })) });
    }
    get time() { return call("comp.time"); }
    set time(t) { call("comp.setTime", { time: t }); }
    addText(textValue, o) { return this._add("text", { text: textValue }, o); }
    addShape(path, o) { return this._add("shape", { path: path }, o); }
    addItem(item, o) {
      return this._add("item", { item: item !== null && typeof item === "object" ? item.id : item }, o);
    }
    get markers() { return call("comp.markers", this._c()); }
    addMarker(time, color) { return call("comp.addMarker", this._c({ time: time, color: color })); }
    removeMarker(time) { return call("comp.removeMarker", this._c({ time: time })); }
    precompose(layers, name) {
      return new Comp(call("comp.precompose", this._c({ layers: ids(layers), name: name })));
    }
    renderFrame(path, time) { return call("comp.renderFrame", this._c({ path: path, time: time })); }
    export(o) { return call("comp.export", Object.assign(this._c(), o)); }
    open() {
      call("comp.setActive", this._c());
      return this;
    }
    insertLayerSet(name, index) {
      const got = call("layerSets.insert", this._c({ name: name, index: index === undefined ? 0 : index }));
      return (got || []).map((id) => new Layer(this, id));
    }
    saveLayerSet(name, layers) { return call("layerSets.save", this._c({ name: name, layers: ids(layers) })); }
    bakePhysics(layers) { return call("physics.bake", this._c({ layers: ids(layers) })); }
    applyLook(name, layers) { return call("looks.apply", this._c({ name: name, layers: ids(layers) })); }
  }
  for (const method of Object.keys(kAddKinds)) {
    Object.defineProperty(Comp.prototype, method, {
      value: function (o) { return this._add(kAddKinds[method], {}, o); },
      writable: true, configurable: true,
    });
  }

  class Item {
    constructor(id) { this.id = id; }
    _i(extra) { return Object.assign({ item: this.id }, extra); }
    get info() { return call("project.item", this._i()); }
    get name() { return this.info.name; }
    set name(n) { call("project.renameItem", this._i({ name: n })); }
    get type() { return this.info.type; }
    get path() { return this.info.path; }
    get proxyState() { return this.info.proxyState; }
    get missing() { return !!this.info.missing; }
    get proxy() {
      const p = this.info.proxy;
      return p === undefined ? null : p;
    }
    get comp() {
      const info = this.info;
      if (info.type !== "comp") fail(quoted(info.name) + " is no comp");
      return new Comp(this.id);
    }
    remove() { return call("project.removeItem", this._i()); }
    replace(path) {
      call("footage.replace", this._i({ path: path }));
      return this;
    }
    relink(path) { return call("footage.relink", this._i({ path: path })); }
    createProxy() {
      call("footage.createProxy", this._i());
      return this;
    }
    removeProxy() { return call("footage.removeProxy", this._i()); }
  }

  const project = {
    get path() { return call("app.info").projectPath; },
    get items() { return call("project.items").map((e) => new Item(e.id)); },
    get comps() {
      return call("project.items").filter((e) => e.type === "comp").map((e) => new Comp(e.id));
    },
    get missingFootage() { return (call("footage.missing") || []).map((id) => new Item(id)); },
    // A number is an id; anything else is an exact name, so item("3") is the item named 3.
    item(which) {
      const list = call("project.items");
      const found = typeof which === "number" ? list.find((e) => e.id === which)
                                              : list.find((e) => e.name === which);
      if (!found) fail("the project has no item " + text(which));
      return new Item(found.id);
    },
    comp(name) {
      const found = call("project.items").find((e) => e.type === "comp" && e.name === name);
      if (!found) fail("the project has no comp " + quoted(name));
      return new Comp(found.id);
    },
    createComp(o) { return new Comp(call("project.createComp", o === undefined ? {} : o)); },
    createFolder(name, parent) {
      const parentId = parent === undefined || parent === null ? null
                     : typeof parent === "object" ? parent.id : parent;
      return new Item(call("project.createFolder", { name: name, parent: parentId }));
    },
    importFile(path) { return new Item(call("project.import", { path: path })); },
    save() { return call("project.save"); },
    open(path) { return call("project.open", { path: path }); },
  };

  const oxle = {
    version: call("app.info").version,
    project: project,
    get activeComp() {
      const id = call("comp.active");
      return id === null || id === undefined ? null : new Comp(id);
    },
    get effects() { return call("effects.list"); },
    get modifierTypes() { return call("modifiers.list"); },
    get textAnimatorInfo() { return call("textAnimator.info"); },
    get looks() { return call("looks.list"); },
    get layerSets() { return call("layerSets.list"); },
    get aiStatus() { return call("ai.status"); },
    log(...args) { call("app.log", { text: args.map(text).join(" ") }); },
    alert(message) { call("app.alert", { text: text(message) }); },
    // Everything fn changes becomes one undo step named `name` (nested in a
    // run's own step when there is one); the group closes even when fn throws.
    undoGroup(name, fn) {
      call("undo.begin", { name: name });
      try {
        return fn();
      } finally {
        call("undo.end");
      }
    },
    undo() { return call("undo.undo"); },
    redo() { return call("undo.redo"); },
    file: {
      read(path) { return call("file.read", { path: path }); },
      write(path, content) {
        return call("file.write", { path: path, text: String(content) });
      },
      exists(path) { return call("file.exists", { path: path }); },
    },
    call: call,
    // The forms the action journal replays.
    $restore(step) { return call("project.restore", step); },
    $prop(comp, layer, effect, match) {
      const l = new Layer(new Comp(comp), layer);
      return new Property(l, match, effect ? new Effect(l, effect) : null);
    },
  };

  global.oxle = oxle;
  const toLog = (...args) => oxle.log(...args);
  global.console = { log: toLog, warn: toLog, error: toLog };
})(globalThis);
