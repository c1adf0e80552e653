// Oxle Zenthary writes this file into your Scripts folder; an editor picks it up through a "jsconfig.json" beside the scripts or a reference-path comment at the top of a script.
// All times are in seconds.

type Point = [number, number];
type Color = [number, number, number] | [number, number, number, number] | string;
type Value = number | Point | Color | boolean | string | object;
type Interpolation = "linear" | "hold" | "bezier";

interface Key {
  time: number;
  value: Value;
  /** Interpolation towards the next key. */
  interpolation?: Interpolation;
  /** Ease handles: x is the share of the time (0..1), y the share of the change. */
  easeIn?: [number, number];
  easeOut?: [number, number];
}

interface OxleProperty {
  readonly matchName: string;
  readonly name: string;
  readonly type: "number" | "point" | "color" | "boolean" | "menu" | "text" | "path";
  /** The value at the playhead. */
  value: Value;
  valueAt(time: number): Value;
  setValue(value: Value, time?: number): OxleProperty;
  readonly animated: boolean;
  setAnimated(on: boolean, time?: number): OxleProperty;
  readonly keys: Key[];
  setKey(time: number, value?: Value, ease?: { easeIn?: [number, number]; easeOut?: [number, number]; interpolation?: Interpolation }): OxleProperty;
  setKey(key: Key): OxleProperty;
  removeKey(time: number): boolean;
  setKeys(keys: Key[]): OxleProperty;
  expression: string;
  expressionEnabled: boolean;
  reset(time?: number): boolean;
  readonly modifiers: OxleModifier[];
  /** A type or name from oxle.modifierTypes. */
  addModifier(type: string): OxleModifier;
}

interface OxleModifier {
  readonly property: OxleProperty;
  readonly index: number;
  readonly type: string;
  readonly name: string;
  enabled: boolean;
  readonly settings: OxleProperty[];
  /** A setting by its name or match name. */
  setting(name: string): OxleProperty;
  remove(): void;
}

interface TextAnimatorSide {
  follower?: string;
  delay?: number;
  delayPer?: "follower" | "letter";
  spoken?: boolean;
  params?: { [key: string]: { on?: boolean; value?: number; curve?: string; duration?: number; [key: string]: unknown } };
  [key: string]: unknown;
}

interface CharacterStyle {
  font?: string | null;
  style?: string | null;
  size?: number | null;
  tracking?: number | null;
  baselineShift?: number | null;
  color?: Color | null;
}

interface Wheel {
  x?: number;
  y?: number;
  master?: number;
}

interface Grade {
  input?: string;
  toneMapping?: "ACES 2.0" | "Classic";
  exposure?: number;
  contrast?: number;
  pivot?: number;
  saturation?: number;
  hue?: number;
  /** -0.1 to 0.2 */
  blackPoint?: number;
  /** 0.8 to 1 */
  whitePoint?: number;
  /** White balance: -100 cooler to 100 warmer. */
  temperature?: number;
  /** -100 green to 100 magenta. */
  tint?: number;
  lift?: Wheel;
  gamma?: Wheel;
  gain?: Wheel;
  offset?: Wheel;
}

interface OxleEffect {
  readonly id: number;
  name: string;
  readonly matchName: string;
  enabled: boolean;
  readonly index: number;
  moveTo(index: number): OxleEffect;
  readonly properties: OxleProperty[];
  property(nameOrMatchName: string): OxleProperty;
  remove(): void;
}

type LayerKind = "footage" | "comp" | "solid" | "null" | "rectangle" | "ellipse" | "star" | "text" | "shape" | "camera" | "light" | "model" | "primitive" | "particles" | "polyline3d";

interface OxleLayer {
  readonly id: number;
  readonly comp: OxleComp;
  name: string;
  readonly kind: LayerKind;
  /** 0 = top */
  readonly index: number;
  moveTo(index: number): OxleLayer;
  inPoint: number;
  outPoint: number;
  readonly startTime: number;
  shift(seconds: number): OxleLayer;
  visible: boolean;
  threeD: boolean;
  audioEnabled: boolean;
  /** Its name, such as "Normal" or "Color Dodge". */
  blendMode: string;
  parent: OxleLayer | null;
  /** The matte layer's own picture is switched off. */
  matte: OxleLayer | null;
  matteMode: "Alpha" | "Alpha Inverted" | "Luma" | "Luma Inverted";
  setMatte(matte: OxleLayer | null, mode?: "Alpha" | "Alpha Inverted" | "Luma" | "Luma Inverted"): OxleLayer;
  readonly source: OxleItem | null;
  remove(): void;
  duplicate(): OxleLayer;
  split(time: number): OxleLayer;
  readonly properties: OxleProperty[];
  /** A label such as "Position" or a match name such as "transform.position". */
  property(nameOrMatchName: string): OxleProperty;
  readonly effects: OxleEffect[];
  effect(nameMatchNameOrIndex: string | number): OxleEffect;
  addEffect(effect: EffectName | EffectMatchName): OxleEffect;
  /** Text layers. */
  readonly textAnimator: { in: TextAnimatorSide; out: TextAnimatorSide; active: boolean };
  /** Only the sides and keys that change. */
  setTextAnimator(changes: { in?: TextAnimatorSide; out?: TextAnimatorSide }): OxleLayer;
  applyTextAnimatorPreset(side: "in" | "out", name: string): OxleLayer;
  removeTextAnimator(): OxleLayer;
  readonly textStyles: { start: number; end: number; text: string; style: CharacterStyle }[];
  /** All of the text when where is left out. */
  setTextStyle(style: CharacterStyle, where?: { find: string } | { start: number; end: number }): boolean;
  readonly grade: Grade;
  setGrade(changes: Grade, reset?: boolean): OxleLayer;
  physics: boolean;
}

interface LayerOptions {
  name?: string;
  index?: number;
}

interface OxleComp {
  readonly id: number;
  name: string;
  readonly width: number;
  readonly height: number;
  readonly fps: number;
  readonly duration: number;
  readonly background: Color;
  readonly workArea: [number, number];
  setWorkArea(start: number, end: number): OxleComp;
  renderer: "Oxle's Rasterizer" | "Oxle's Raytracer" | "Oxle's 2.5D";
  /** The composition's own settings. */
  rendererProperty(nameOrMatch: string): OxleProperty;
  readonly rendererProperties: { match: string; name: string; type: string; value: Value; section: "renderer" | "physics" }[];
  setSettings(s: { width?: number; height?: number; fps?: number; duration?: number; background?: Color }): OxleComp;
  readonly layers: OxleLayer[];
  readonly numLayers: number;
  /** A name, an index or {id}. */
  layer(nameIndexOrId: string | number | { id: number }): OxleLayer;
  selectedLayers: OxleLayer[];
  selectedKeys: { property: OxleProperty; times: number[] }[];
  /** The playhead. */
  time: number;
  addSolid(o?: LayerOptions & { color?: Color; width?: number; height?: number }): OxleLayer;
  addNull(o?: LayerOptions): OxleLayer;
  addText(text: string, o?: LayerOptions & { size?: number }): OxleLayer;
  addRectangle(o?: LayerOptions & { width?: number; height?: number }): OxleLayer;
  addEllipse(o?: LayerOptions & { width?: number; height?: number }): OxleLayer;
  addShape(path: object, o?: LayerOptions): OxleLayer;
  addCamera(o?: LayerOptions): OxleLayer;
  addLight(o?: LayerOptions & { type?: "Point" | "Spot" | "Directional" | "Environment" }): OxleLayer;
  add3DShape(o?: LayerOptions & { shape?: "Cube" | "Sphere" | "Cylinder" | "Cone" | "Torus" | "Capsule" | "Pyramid" }): OxleLayer;
  addAdjustment(o?: LayerOptions): OxleLayer;
  addParticles(o?: LayerOptions): OxleLayer;
  addItem(item: OxleItem, o?: LayerOptions): OxleLayer;
  readonly markers: { time: number; color: Color }[];
  addMarker(time: number, color?: Color): boolean;
  removeMarker(time: number): boolean;
  precompose(layers: OxleLayer[], name?: string): OxleComp;
  /** Writes a PNG. */
  renderFrame(path: string, time?: number): void;
  export(o?: { format?: "h264" | "h265" | "prores" | "dnxhr" | "png" | "mp3" | "wav"; folder?: string; name?: string; motionBlur?: boolean; audio?: boolean }): void;
  open(): void;
  bakePhysics(layers: OxleLayer[]): number;
}

interface OxleItem {
  readonly id: number;
  name: string;
  readonly type: "comp" | "folder" | "solid" | "video" | "image" | "audio";
  readonly comp: OxleComp | null;
  remove(): number;
  /** Footage. */
  readonly path: string;
  readonly missing: boolean;
  readonly proxy: string | null;
  readonly proxyState: "none" | "queued" | "making" | "ready" | "missing";
  replace(path: string): void;
  /** Gives how many items were relinked. */
  relink(path: string): number;
  createProxy(): void;
  removeProxy(): boolean;
}

interface EffectInfo {
  matchName: string;
  name: string;
  category: string;
  description?: string;
  params: { match: string; name: string; type: string; default: Value; min?: number; max?: number; options?: string[]; group?: string }[];
}

// Extension panels

/** A theme colour token (such as "accent"), "#rrggbb" or "#rrggbbaa", or three or four numbers 0..1. */
type ColorRef = string | [number, number, number] | [number, number, number, number];

interface Gradient {
  $grad: "linear" | "radial";
  p: number[];
  stops: (ColorRef | [number, ColorRef])[];
}

type Fill = ColorRef | Gradient;

type Callback<Args extends unknown[] = []> = (...args: Args) => void;

interface UiElement {
  type: string;
  props: { [key: string]: unknown };
  children: UiElement[];
}

interface Common {
  key?: string | number;
  /** A share of the remaining room in a row. */
  grow?: number;
  width?: number;
  enabled?: boolean;
}

interface Pen {
  fillRect(x: number, y: number, w: number, h: number, color: Fill, radius?: number): void;
  strokeRect(x: number, y: number, w: number, h: number, color: Fill, width?: number, radius?: number): void;
  line(x0: number, y0: number, x1: number, y1: number, color: Fill, width?: number): void;
  circle(x: number, y: number, r: number, color: Fill): void;
  strokeCircle(x: number, y: number, r: number, color: Fill, width?: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  cubicTo(x1: number, y1: number, x2: number, y2: number, x: number, y: number): void;
  quadTo(x1: number, y1: number, x: number, y: number): void;
  closePath(): void;
  fill(color: Fill): void;
  stroke(color: Fill, width?: number): void;
  /** y is the baseline. */
  text(s: string, x: number, y: number, options?: { color?: Fill; font?: "body" | "caption" | "title" | "mono"; align?: "left" | "center" | "right"; size?: number }): void;
  linearGradient(x0: number, y0: number, x1: number, y1: number, stops: (ColorRef | [number, ColorRef])[]): Gradient;
  radialGradient(cx: number, cy: number, r: number, stops: (ColorRef | [number, ColorRef])[]): Gradient;
  /** Saves the matrix, clip, opacity, blend, dash and shadow. */
  save(): void;
  restore(): void;
  translate(x: number, y: number): void;
  /** Degrees, about an optional centre. */
  rotate(degrees: number, cx?: number, cy?: number): void;
  scale(sx: number, sy?: number): void;
  clipRect(x: number, y: number, w: number, h: number, radius?: number): void;
  /** Clips to the current path. */
  clip(): void;
  setOpacity(a: number): void;
  setBlend(mode: "normal" | "multiply" | "screen" | "overlay" | "add" | "darken" | "lighten" | "difference" | "erase"): void;
  setDash(pattern: number[] | null): void;
  setShadow(color: ColorRef | null, blur?: number, dx?: number, dy?: number): void;
  /** A width or height of 0 means the picture's own size. */
  image(src: string, x: number, y: number, w?: number, h?: number, options?: { opacity?: number }): void;
}

interface PointerEvent {
  x: number;
  y: number;
  button?: number;
  shift?: boolean;
  ctrl?: boolean;
  clicks?: number;
  delta?: number;
}

interface KeyEvent {
  /** Such as "A", "F5", "Left", "Space", "Enter", "Escape". */
  key: string;
  shift: boolean;
  /** Command on macOS. */
  ctrl: boolean;
  alt: boolean;
  repeat: boolean;
}

type MenuItem = { label: string; onClick?: Callback; checked?: boolean; enabled?: boolean } | "-";

interface OxleUi {
  /** The render function, called whenever the panel is drawn anew. */
  panel(render: () => UiElement): void;
  refresh(): void;
  /** Right-click items. */
  menu(items: () => MenuItem[]): void;
  column(children: UiElement[]): UiElement;
  column(props: Common & { gap?: number; padding?: number; align?: "start" | "center" | "end"; children?: UiElement[] }, children?: UiElement[]): UiElement;
  row(children: UiElement[]): UiElement;
  row(props: Common & { gap?: number; children?: UiElement[] }, children?: UiElement[]): UiElement;
  group(title: string, children: UiElement[]): UiElement;
  group(title: string, props: Common & { open?: boolean; children?: UiElement[] }, children?: UiElement[]): UiElement;
  label(text: string, props?: Common & { font?: "body" | "caption" | "title" | "mono" | "medium" | "semibold"; color?: ColorRef; align?: "left" | "center" | "right" }): UiElement;
  button(label: string, onClick: Callback<[{ clicks: number }]>, props?: Common & { style?: "primary" | "secondary" | "ghost" | "inverse" | "chip"; selected?: boolean }): UiElement;
  checkbox(label: string, value: boolean, onChange: Callback<[boolean]>, props?: Common): UiElement;
  slider(props: Common & { label?: string; value: number; min?: number; max?: number; decimals?: number; onChange?: Callback<[number]> }): UiElement;
  number(props: Common & { label?: string; value: number; min?: number; max?: number; decimals?: number; step?: number; onChange?: Callback<[number]> }): UiElement;
  dropdown(props: Common & { label?: string; options: string[]; value: number; onChange?: Callback<[number]> }): UiElement;
  text(props: Common & { label?: string; value: string; placeholder?: string; onChange?: Callback<[string]>; onSubmit?: Callback<[string]>; onCancel?: Callback }): UiElement;
  color(props: Common & { label?: string; value: ColorRef; onChange?: Callback<[[number, number, number, number]]> }): UiElement;
  tabs(props: Common & { options: string[]; value: number; onChange?: Callback<[number]> }): UiElement;
  list(props: Common & { items: string[]; value: number; rows?: number; onChange?: Callback<[number]> }): UiElement;
  progress(value: number, props?: Common): UiElement;
  separator(): UiElement;
  spacer(size?: number): UiElement;
  canvas(props: Common & {
    height?: number;
    draw: (g: Pen, w: number, h: number) => void;
    onMouseDown?: Callback<[PointerEvent]>;
    onMouseMove?: Callback<[PointerEvent]>;
    onMouseUp?: Callback<[PointerEvent]>;
    onWheel?: Callback<[PointerEvent]>;
    /** Returns true for keys it used. */
    onKeyDown?: (e: KeyEvent) => boolean;
    onKeyUp?: (e: KeyEvent) => boolean;
  }): UiElement;
  /** A cubic-bezier ease editor over four numbers. */
  curve(props: Common & { value: [number, number, number, number]; onChange?: Callback<[[number, number, number, number]]>; height?: number; yMin?: number; yMax?: number }): UiElement;
  /** Token to colour text, plus light. */
  readonly theme: { [token: string]: string | boolean; light: boolean };
  chooseFile(o: { filters?: string[]; save?: boolean; name?: string }, cb: Callback<[string | null]>): void;
  image(src: string, props?: Common & { height?: number; fit?: "contain" | "cover" | "fill"; radius?: number; opacity?: number }): UiElement;
  imageSize(src: string): { width: number; height: number } | undefined;
  confirm(o: string | { title?: string; message?: string; ok?: string }, cb: Callback<[boolean]>): void;
  prompt(o: string | { title?: string; value?: string; placeholder?: string; ok?: string }, cb: Callback<[string | null]>): void;
}

type OxleEvent = "selectionChanged" | "keySelectionChanged" | "timeChanged" | "compChanged" | "projectChanged" | "projectOpened" | "projectSaved" | "playbackStarted" | "playbackStopped" | "exportStarted" | "exportFinished" | "themeChanged";

declare const oxle: {
  ui: OxleUi;
  on(event: OxleEvent, fn: Callback<[unknown]>): void;
  off(event: OxleEvent, fn: Callback<[unknown]>): void;
  setTimeout(fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]): number;
  setInterval(fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]): number;
  clearTimeout(id: number): void;
  clearInterval(id: number): void;
  /** shortcut such as "Mod+Shift+K". */
  addCommand(id: string, name: string, run: () => void, o?: { shortcut?: string }): { shortcut: string | null; takenBy: string | null };
  removeCommand(id: string): void;
  storage: {
    get(key: string, fallback?: unknown): unknown;
    set(key: string, value: unknown): void;
  };
  extension: {
    read(path: string): string;
  };
  readonly version: string;
  project: {
    readonly path: string;
    readonly items: OxleItem[];
    readonly missingFootage: OxleItem[];
    item(nameOrId: string | number): OxleItem;
    readonly comps: OxleComp[];
    comp(name: string): OxleComp;
    createComp(o?: { name?: string; width?: number; height?: number; fps?: number; duration?: number; background?: Color }): OxleComp;
    createFolder(name: string, parent?: OxleItem): OxleItem;
    importFile(path: string): OxleItem;
    save(): void;
    open(path: string): void;
  };
  readonly activeComp: OxleComp | null;
  readonly effects: EffectInfo[];
  readonly modifierTypes: { type: string; name: string; settings: { match: string; name: string; type: string; default: Value }[] }[];
  readonly textAnimatorInfo: {
    followers: string[];
    params: { key: string; name: string; curvesIn: string[]; curvesOut: string[] }[];
    presetsIn: string[];
    presetsOut: string[];
  };
  readonly aiStatus: string;
  log(...args: unknown[]): void;
  alert(message: string): void;
  undoGroup<T>(name: string, fn: () => T): T;
  undo(): boolean;
  redo(): boolean;
  file: {
    read(path: string): string;
    write(path: string, text: string): void;
    exists(path: string): boolean;
  };
  call(command: string, args?: object): unknown;
};

declare function setTimeout(fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]): number;
declare function setInterval(fn: (...args: unknown[]) => void, ms?: number, ...args: unknown[]): number;
declare function clearTimeout(id: number): void;
declare function clearInterval(id: number): void;
