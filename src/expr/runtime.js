// The expression runtime: the language a property's expression is written
// in. The engine calls __wrap once per expression text and __result on every
// value an expression gives; everything else here is what an expression
// sees. The project is read only through the engine's natives (__get,
// __layerInfo, ...), and nothing is kept between evaluations: every object
// handed out is made afresh from the evaluation in progress.
(function () {
  "use strict";
  var g = globalThis;

  function defineGetter(target, name, get) {
    Object.defineProperty(target, name, {get: get, configurable: true});
  }
  function defineFunction(name, fn) {
    Object.defineProperty(g, name, {value: fn, writable: true, configurable: true});
  }
  function fail(text) {
    throw new Error(text);
  }
  function now() {
    return __time();
  }
  function isArray(x) {
    return Array.isArray(x);
  }

  // ---------------------------------------------------------------------
  // Rewriting: the expression's operators become calls, so that arrays add
  // and scale, and every top-level expression statement stores its value
  // as the result.

  var __ops = Object.freeze({__proto__: null, "+": "$bm_sum", "-": "$bm_sub", "*": "$bm_mul", "/": "$bm_div"});

  function isNode(v) {
    return v !== null && typeof v === "object" && typeof v.type === "string";
  }

  // The syntax nodes directly below a node, in source order; of two nodes
  // at one place the wider comes first (a shorthand property with a
  // default holds its key inside its value).
  function kidsOf(node) {
    var kids = [];
    var fields = Object.keys(node);
    for (var i = 0; i < fields.length; i++) {
      var f = fields[i];
      if (f === "type" || f === "start" || f === "end") continue;
      var v = node[f];
      if (isNode(v)) {
        kids.push(v);
      } else if (isArray(v)) {
        for (var j = 0; j < v.length; j++) if (isNode(v[j])) kids.push(v[j]);
      }
    }
    kids.sort(function (a, b) { return a.start - b.start || b.end - a.end; });
    return kids;
  }

  function isFunctionLike(type) {
    return type === "FunctionDeclaration" || type === "FunctionExpression" ||
        type === "ArrowFunctionExpression" || type === "StaticBlock";
  }

  function __rewrite(src) {
    var comments = [];
    var program = acorn.parse(src, {
      ecmaVersion: "latest",
      sourceType: "script",
      allowReturnOutsideFunction: true,
      onComment: comments
    });
    var commentEnd = new Map();
    for (var i = 0; i < comments.length; i++) commentEnd.set(comments[i].start, comments[i].end);
    var out = [];

    function emit(from, to) {
      if (to > from) out.push(src.slice(from, to));
    }

    // The place of the operator op in the text between two operands, which
    // holds nothing but white space, comments, parentheses and the
    // operator; -1 when it is not found there.
    function operatorAt(from, to, op) {
      var p = from;
      while (p < to) {
        var end = commentEnd.get(p);
        if (end !== undefined) {
          p = end;
        } else if (src[p] === ")" || /\s/.test(src[p])) {
          p++;
        } else {
          break;
        }
      }
      return p + op.length <= to && src.startsWith(op, p) ? p : -1;
    }

    // The text between two operands with the operator replaced by a comma,
    // so comments and line breaks around the operator stay where they were.
    function emitBetween(from, to, op) {
      var p = operatorAt(from, to, op);
      if (p < 0) {
        out.push(", ");
        return;
      }
      emit(from, p);
      out.push(",");
      emit(p + op.length, to);
    }

    // The generated text of a node, taken out of the output.
    function generated(node, depth) {
      var mark = out.length;
      generate(node, depth);
      var text = out.slice(mark).join("");
      out.length = mark;
      return text;
    }

    function splice(node, depth) {
      var pos = node.start;
      var kids = kidsOf(node);
      for (var i = 0; i < kids.length; i++) {
        var kid = kids[i];
        if (kid.start < pos) continue;
        emit(pos, kid.start);
        generate(kid, depth);
        pos = kid.end;
      }
      emit(pos, node.end);
    }

    function generate(node, depth) {
      var name;
      switch (node.type) {
        case "BinaryExpression":
          name = __ops[node.operator];
          if (!name) break;
          out.push(name, "(");
          emit(node.start, node.left.start);
          generate(node.left, depth);
          emitBetween(node.left.end, node.right.start, node.operator);
          generate(node.right, depth);
          emit(node.right.end, node.end);
          out.push(")");
          return;
        case "UnaryExpression": {
          var arg = node.argument;
          var literal = arg.type === "Literal" && (typeof arg.value === "number" || typeof arg.value === "bigint");
          if (node.operator !== "-" || literal) break;
          out.push("$bm_neg(");
          emit(node.start + 1, arg.start);
          generate(arg, depth);
          emit(arg.end, node.end);
          out.push(")");
          return;
        }
        case "AssignmentExpression": {
          var op = node.operator;
          name = op.length === 2 ? __ops[op[0]] : undefined;
          if (!name || op[1] !== "=") break;
          // The target is evaluated twice: x += 1 becomes (x = $bm_sum(x, 1)).
          var target = generated(node.left, depth);
          var p = operatorAt(node.left.end, node.right.start, op);
          out.push("(");
          emit(node.start, node.left.start);
          out.push(target);
          if (p < 0) {
            out.push(" = ", name, "(", target, ", ");
          } else {
            emit(node.left.end, p);
            out.push("= ", name, "(", target, ",");
            emit(p + op.length, node.right.start);
          }
          generate(node.right, depth);
          emit(node.right.end, node.end);
          out.push("))");
          return;
        }
        case "ExpressionStatement": {
          // A string at the top (acorn takes 'Hello' for a directive) is a
          // result too: after the wrapper's opening no directive takes
          // effect, and a text expression is often just a string.
          if (depth !== 0) break;
          var e = node.expression;
          // The statement's own semicolon closes the assignment.
          var end = node.end;
          if (end > e.end && src[end - 1] === ";") end--;
          out.push("__r = (");
          emit(node.start, e.start);
          generate(e, depth);
          emit(e.end, end);
          out.push(");");
          return;
        }
        default:
          if (isFunctionLike(node.type)) {
            splice(node, depth + 1);
            return;
          }
      }
      splice(node, depth);
    }

    generate(program, 0);
    return out.join("");
  }

  // The source of a function that evaluates the expression src. The opening
  // shares the first line with the user's first line, so the lines of
  // errors match the user's text.
  function __wrap(src) {
    return "(function(){var __r;" + __rewrite(String(src)) + "\n;return __r;})";
  }

  // ---------------------------------------------------------------------
  // Values: a property object stands for its current value wherever a
  // value is expected.

  function __Prop(ref) {
    this.__ref = ref;
  }

  function __v(x) {
    return typeof x === "object" && x !== null && x instanceof __Prop ? x.value : x;
  }

  // The expression's result as plain data.
  function __result(x) {
    x = __v(x);
    if (!isArray(x)) return x;
    for (var i = 0; i < x.length; i++) {
      if (typeof x[i] !== "number") {
        var plain = x.slice(0, i);
        for (; i < x.length; i++) plain.push(+__v(x[i]));
        return plain;
      }
    }
    return x;
  }

  // ---------------------------------------------------------------------
  // Arithmetic the rewritten operators call.

  function component(a, i) {
    return i < a.length ? a[i] : 0;
  }
  function asList(x) {
    return isArray(x) ? x : [x];
  }

  function $bm_sum(a, b) {
    if (typeof a === "number" && typeof b === "number") return a + b;
    a = __v(a);
    b = __v(b);
    if (typeof a === "string" || typeof b === "string" || (!isArray(a) && !isArray(b))) return a + b;
    a = asList(a);
    b = asList(b);
    var n = Math.max(a.length, b.length);
    var r = new Array(n);
    for (var i = 0; i < n; i++) r[i] = component(a, i) + component(b, i);
    return r;
  }

  function $bm_sub(a, b) {
    if (typeof a === "number" && typeof b === "number") return a - b;
    a = __v(a);
    b = __v(b);
    if (!isArray(a) && !isArray(b)) return a - b;
    a = asList(a);
    b = asList(b);
    var n = Math.max(a.length, b.length);
    var r = new Array(n);
    for (var i = 0; i < n; i++) r[i] = component(a, i) - component(b, i);
    return r;
  }

  // Multiplication or division: per component against a number, over the
  // shorter length between two arrays.
  function scale(a, b, divide) {
    var i, r;
    if (isArray(a) && isArray(b)) {
      var n = Math.min(a.length, b.length);
      r = new Array(n);
      for (i = 0; i < n; i++) r[i] = divide ? a[i] / b[i] : a[i] * b[i];
      return r;
    }
    if (isArray(a)) {
      r = new Array(a.length);
      for (i = 0; i < a.length; i++) r[i] = divide ? a[i] / b : a[i] * b;
      return r;
    }
    r = new Array(b.length);
    for (i = 0; i < b.length; i++) r[i] = divide ? a / b[i] : a * b[i];
    return r;
  }

  function $bm_mul(a, b) {
    if (typeof a === "number" && typeof b === "number") return a * b;
    a = __v(a);
    b = __v(b);
    if (!isArray(a) && !isArray(b)) return a * b;
    return scale(a, b, false);
  }

  function $bm_div(a, b) {
    if (typeof a === "number" && typeof b === "number") return a / b;
    a = __v(a);
    b = __v(b);
    if (!isArray(a) && !isArray(b)) return a / b;
    return scale(a, b, true);
  }

  function $bm_neg(a) {
    a = __v(a);
    if (!isArray(a)) return -a;
    var r = new Array(a.length);
    for (var i = 0; i < a.length; i++) r[i] = -a[i];
    return r;
  }

  // ---------------------------------------------------------------------
  // Vector math.

  function dot(a, b) {
    a = __v(a);
    b = __v(b);
    var n = Math.min(a.length, b.length), s = 0;
    for (var i = 0; i < n; i++) s += a[i] * b[i];
    return s;
  }

  function cross(a, b) {
    a = __v(a);
    b = __v(b);
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  }

  function length(a, b) {
    a = b === undefined ? __v(a) : $bm_sub(a, b);
    if (!isArray(a)) return Math.abs(a);
    var s = 0;
    for (var i = 0; i < a.length; i++) s += a[i] * a[i];
    return Math.sqrt(s);
  }

  function normalize(a) {
    a = __v(a);
    var l = length(a);
    return l > 0 ? $bm_div(a, l) : a;
  }

  function clamp(v, lo, hi) {
    v = __v(v);
    lo = __v(lo);
    hi = __v(hi);
    if (!isArray(v)) {
      return Math.min(Math.max(v, isArray(lo) ? lo[0] : lo), isArray(hi) ? hi[0] : hi);
    }
    var r = new Array(v.length);
    for (var i = 0; i < v.length; i++) {
      r[i] = Math.min(Math.max(v[i], isArray(lo) ? lo[i] : lo), isArray(hi) ? hi[i] : hi);
    }
    return r;
  }

  function degreesToRadians(d) {
    return __v(d) * Math.PI / 180;
  }
  function radiansToDegrees(r) {
    return __v(r) * 180 / Math.PI;
  }

  function lookAt(from, to) {
    var d = normalize($bm_sub(to, from));
    var x = d[0] || 0, y = d[1] || 0, z = d[2] || 0;
    return [radiansToDegrees(Math.atan2(-y, Math.sqrt(x * x + z * z))), radiansToDegrees(Math.atan2(x, z)), 0];
  }

  // ---------------------------------------------------------------------
  // Interpolation.

  var shapes = {
    linear: function (u) { return u; },
    ease: function (u) { return u * u * (3 - 2 * u); },
    easeIn: function (u) { return 2 * u * u - u * u * u; },
    easeOut: function (u) { return u + u * u - u * u * u; }
  };

  function __interp(shape, args) {
    var t = __v(args[0]), tMin = 0, tMax = 1, v1, v2;
    if (args.length >= 5) {
      tMin = __v(args[1]);
      tMax = __v(args[2]);
      v1 = __v(args[3]);
      v2 = __v(args[4]);
    } else {
      v1 = __v(args[1]);
      v2 = __v(args[2]);
    }
    var u;
    if (tMax === tMin) {
      u = t >= tMax ? 1 : 0;
    } else {
      u = (t - tMin) / (tMax - tMin);
    }
    u = Math.min(Math.max(u, 0), 1);
    return $bm_sum(v1, $bm_mul($bm_sub(v2, v1), shapes[shape](u)));
  }

  // ---------------------------------------------------------------------
  // Random numbers and noise. Every evaluation starts from the property's
  // and frame's own seed, so a frame always draws the same numbers.

  function draw(gauss) {
    if (!gauss) return __random();
    var u = Math.max(__random(), 1e-12), v = __random();
    var n = Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v) / 3;
    return Math.min(Math.max(n, -1), 1) * 0.5 + 0.5;
  }

  function between(lo, hi, gauss) {
    if (!isArray(lo) && !isArray(hi)) return lo + (hi - lo) * draw(gauss);
    var n = Math.max(isArray(lo) ? lo.length : 0, isArray(hi) ? hi.length : 0);
    var r = new Array(n);
    for (var i = 0; i < n; i++) {
      var a = isArray(lo) ? lo[i] || 0 : lo;
      var b = isArray(hi) ? hi[i] || 0 : hi;
      r[i] = a + (b - a) * draw(gauss);
    }
    return r;
  }

  function __rnd(args, gauss) {
    if (args.length === 0) return draw(gauss);
    if (args.length === 1) {
      var m = __v(args[0]);
      return between(isArray(m) ? new Array(m.length).fill(0) : 0, m, gauss);
    }
    return between(__v(args[0]), __v(args[1]), gauss);
  }

  function seedRandom(seed, timeless) {
    var s = +seed;
    if (s !== s) s = 0;
    __seedRandom(s, !!timeless);
  }

  function noise(p) {
    p = __v(p);
    if (isArray(p)) return __noise(p[0] || 0, p[1] || 0, p[2] || 0);
    return __noise(p, 0, 0);
  }

  // The octave sum of wiggle's noise for one dimension.
  function octaves(t, freq, count, ampMult, y, xOffset) {
    var n = Math.floor(+count);
    if (!(n >= 1)) n = 1;
    var sum = 0, a = 1, f = freq;
    for (var o = 0; o < n; o++) {
      sum += a * __noise(t * f + xOffset, y, o * 7.3);
      a *= ampMult;
      f *= 2;
    }
    return sum;
  }

  // ---------------------------------------------------------------------
  // Time conversion.

  function thisCompInfo() {
    return __compInfo(__compId());
  }

  function timeToFrames(t, fps, isDuration) {
    if (t === undefined) t = now() + new __Comp(__compId()).displayStartTime;
    if (fps === undefined) fps = 1 / thisCompInfo().frameDuration;
    t = +__v(t);
    fps = +fps;
    return isDuration ? Math.round(t * fps) : Math.floor(t * fps + 1e-6);
  }

  function framesToTime(frames, fps) {
    if (fps === undefined) fps = 1 / thisCompInfo().frameDuration;
    return __v(frames) / fps;
  }

  function twoDigits(n) {
    return n < 10 ? "0" + n : String(n);
  }

  function timeToTimecode(t, fps, isDuration) {
    if (t === undefined) t = now();
    if (fps === undefined) fps = Math.round(1 / thisCompInfo().frameDuration);
    fps = +fps;
    var f = timeToFrames(t, fps, isDuration);
    var sign = f < 0 ? "-" : "";
    f = Math.abs(f);
    var frames = f % fps, s = Math.floor(f / fps);
    return sign + twoDigits(Math.floor(s / 3600)) + ":" + twoDigits(Math.floor(s / 60) % 60) + ":" +
        twoDigits(s % 60) + ":" + twoDigits(frames);
  }

  function posterizeTime(fps) {
    var rate = +fps;
    __posterize(rate === rate ? rate : 0);
  }

  // ---------------------------------------------------------------------
  // Colour conversion; components from 0 to 1, alpha passed through.

  function alphaOf(c) {
    return c.length > 3 ? c[3] : 1;
  }

  function rgbToHsl(c) {
    c = __v(c);
    var r = c[0], gr = c[1], b = c[2];
    var max = Math.max(r, gr, b), min = Math.min(r, gr, b);
    var h = 0, s = 0, l = (max + min) / 2;
    if (max !== min) {
      var d = max - min;
      s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
      if (max === r) {
        h = (gr - b) / d + (gr < b ? 6 : 0);
      } else if (max === gr) {
        h = (b - r) / d + 2;
      } else {
        h = (r - gr) / d + 4;
      }
      h /= 6;
    }
    return [h, s, l, alphaOf(c)];
  }

  function hueChannel(p, q, t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  }

  function hslToRgb(c) {
    c = __v(c);
    var h = c[0], s = c[1], l = c[2], a = alphaOf(c);
    if (s === 0) return [l, l, l, a];
    var q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    var p = 2 * l - q;
    return [hueChannel(p, q, h + 1 / 3), hueChannel(p, q, h), hueChannel(p, q, h - 1 / 3), a];
  }

  function hexToRgb(text) {
    var digits = String(text).replace(/^(#|0x)/i, "");
    var n = parseInt(digits, 16);
    var r = (n >>> 16) & 255, gr = (n >>> 8) & 255, b = n & 255;
    if (digits.length === 8) return [r / 255, gr / 255, b / 255, ((n >>> 24) & 255) / 255];
    return [r / 255, gr / 255, b / 255, 1];
  }

  // ---------------------------------------------------------------------
  // Property objects.

  function __refOf(c, l, e, m) {
    return c + ":" + l + ":" + e + ":" + m;
  }

  // position[0] and position.length read the property's current value.
  var propTraps = {
    get: function (target, key, receiver) {
      if (typeof key === "string" && key !== "") {
        if (key === "length") {
          var whole = target.value;
          return isArray(whole) ? whole.length : undefined;
        }
        var n = +key;
        if (n === n) {
          var v = target.value;
          return isArray(v) ? v[n] : undefined;
        }
      }
      return Reflect.get(target, key, receiver);
    }
  };

  function __prop(ref) {
    return new Proxy(new __Prop(ref), propTraps);
  }

  function __keyObj(ref, i) {
    return {time: __keyTime(ref, i), value: __keyValue(ref, i), index: i};
  }

  function timeOr(t) {
    return t === undefined ? now() : t;
  }

  // The loops behind loopOut, loopIn, loopOutDuration and loopInDuration.
  function __loop(prop, type, count, out, byDuration) {
    type = type === undefined ? "cycle" : String(type).toLowerCase();
    count = count === undefined ? 0 : +count;
    var t = now();
    var ref = prop.__ref;
    var at = function (s) { return __get(ref, s); };
    var n = __numKeys(ref);
    if (n < 2) return at(t);
    var first = __keyTime(ref, 1), last = __keyTime(ref, n);
    var a, b;
    if (out) {
      b = last;
      if (byDuration) {
        a = count > 0 ? Math.max(first, last - count) : first;
      } else {
        a = count > 0 && count < n ? __keyTime(ref, n - count) : first;
      }
      if (t <= b) return at(t);
    } else {
      a = first;
      if (byDuration) {
        b = count > 0 ? Math.min(last, first + count) : last;
      } else {
        b = count > 0 && count < n ? __keyTime(ref, 1 + count) : last;
      }
      if (t >= a) return at(t);
    }
    var period = b - a;
    if (!(period > 0)) return at(t);
    if (type === "continue") {
      var e = out ? b : a;
      var v = __vel(ref, out ? e - 0.001 : e + 0.001);
      return $bm_sum(at(e), $bm_mul(v, t - e));
    }
    var rel = out ? t - a : t - b;
    var cycles = Math.floor(rel / period);
    var phase = rel - cycles * period;
    // The number of periods away from the keys' own range: before the
    // range, the period next to it has cycles -2.
    var away = out ? cycles : cycles + 1;
    // Every other period away plays backwards, so the loop never jumps.
    if (type === "pingpong") return away % 2 === 0 ? at(a + phase) : at(a + period - phase);
    if (type === "offset") return $bm_sum(at(a + phase), $bm_mul($bm_sub(at(b), at(a)), away));
    return at(a + phase);
  }

  Object.defineProperties(__Prop.prototype, {
    value: {get: function () { return __get(this.__ref, now()); }, configurable: true},
    velocity: {get: function () { return __vel(this.__ref, now()); }, configurable: true},
    speed: {get: function () { return length(__vel(this.__ref, now())); }, configurable: true},
    numKeys: {get: function () { return __numKeys(this.__ref); }, configurable: true}
  });

  var propMethods = {
    valueAtTime: function (t) { return __get(this.__ref, +t); },
    velocityAtTime: function (t) { return __vel(this.__ref, +t); },
    speedAtTime: function (t) { return length(__vel(this.__ref, +t)); },
    key: function (i) {
      var n = __numKeys(this.__ref);
      if (!(i >= 1 && i <= n)) fail("Invalid key index " + i + " (the property has " + n + " keyframes)");
      return __keyObj(this.__ref, i);
    },
    nearestKey: function (t) {
      var ref = this.__ref, n = __numKeys(ref);
      if (n === 0) fail("The property has no keyframes");
      t = +__v(t);
      var best = 1, bestDistance = Infinity;
      for (var i = 1; i <= n; i++) {
        var d = Math.abs(__keyTime(ref, i) - t);
        if (d < bestDistance) {
          best = i;
          bestDistance = d;
        }
      }
      return __keyObj(ref, best);
    },
    valueOf: function () { return this.value; },
    toString: function () { return String(this.value); },
    wiggle: function (freq, amp, octaveCount, ampMult, t) {
      if (octaveCount === undefined) octaveCount = 1;
      if (ampMult === undefined) ampMult = 0.5;
      t = +timeOr(t);
      freq = +__v(freq);
      amp = __v(amp);
      ampMult = +ampMult;
      var v = __get(this.__ref, t), s = __seed();
      var wiggled = function (d) {
        return octaves(t, freq, octaveCount, ampMult, s + d * 13.1, d * 101.7);
      };
      if (!isArray(v)) return v + wiggled(0) * (isArray(amp) ? amp[0] : amp);
      var r = new Array(v.length);
      for (var i = 0; i < v.length; i++) {
        r[i] = v[i] + wiggled(i) * (isArray(amp) ? component(amp, i) : amp);
      }
      return r;
    },
    temporalWiggle: function (freq, amp, octaveCount, ampMult, t) {
      if (octaveCount === undefined) octaveCount = 1;
      if (ampMult === undefined) ampMult = 0.5;
      t = +timeOr(t);
      var s = octaves(t, +__v(freq), octaveCount, +ampMult, __seed(), 0);
      return __get(this.__ref, t + s * +__v(amp));
    },
    smooth: function (width, samples, t) {
      if (width === undefined) width = 0.2;
      if (samples === undefined) samples = 5;
      t = +timeOr(t);
      width = +width;
      var n = Math.floor(+samples);
      if (!(n > 1)) return __get(this.__ref, t);
      var sum = 0;
      for (var i = 0; i < n; i++) sum = $bm_sum(sum, __get(this.__ref, t - width / 2 + width * i / (n - 1)));
      return $bm_div(sum, n);
    },
    loopOut: function (type, numKeyframes) { return __loop(this, type, numKeyframes, true, false); },
    loopIn: function (type, numKeyframes) { return __loop(this, type, numKeyframes, false, false); },
    loopOutDuration: function (type, duration) { return __loop(this, type, duration, true, true); },
    loopInDuration: function (type, duration) { return __loop(this, type, duration, false, true); }
  };
  Object.keys(propMethods).forEach(function (k) {
    Object.defineProperty(__Prop.prototype, k, {value: propMethods[k], writable: true, configurable: true});
  });

  // ---------------------------------------------------------------------
  // Layers, their transforms, and compositions.

  var __transformNames = Object.freeze({
    __proto__: null,
    anchorPoint: "transform.anchorPoint",
    position: "transform.position",
    scale: "transform.scale",
    rotation: "transform.rotation",
    zRotation: "transform.rotation",
    opacity: "transform.opacity",
    xRotation: "transform.rotationX",
    yRotation: "transform.rotationY",
    zPosition: "transform.positionZ",
    pointOfInterest: "transform.pointOfInterest"
  });

  function __Layer(c, l) {
    this.__c = c;
    this.__l = l;
  }

  function __Transform(layer) {
    this.__layer = layer;
  }

  function __Comp(c) {
    this.__c = c;
  }

  Object.keys(__transformNames).forEach(function (name) {
    var match = __transformNames[name];
    defineGetter(__Transform.prototype, name, function () {
      var ref = __refOf(this.__layer.__c, this.__layer.__l, 0, match);
      if (!__has(ref)) fail("Property '" + name + "' doesn't exist on this layer");
      return __prop(ref);
    });
    defineGetter(__Layer.prototype, name, function () { return new __Transform(this)[name]; });
  });

  function layerInfo(layer) {
    return __layerInfo(layer.__c, layer.__l);
  }

  ["name", "index", "inPoint", "outPoint", "startTime", "width", "height", "enabled"].forEach(function (field) {
    defineGetter(__Layer.prototype, field, function () { return layerInfo(this)[field]; });
  });

  function effectOf(layer, nameOrIndex) {
    var c = layer.__c, l = layer.__l;
    var e = __effect(c, l, nameOrIndex);
    if (!e) fail("Effect named '" + nameOrIndex + "' is missing or does not exist");
    return function (param) {
      var m = __effectParam(c, l, e, param);
      if (m === "") fail("Effect parameter '" + param + "' doesn't exist");
      return __prop(__refOf(c, l, e, m));
    };
  }

  function toComp(layer, p, t, inverse) {
    return __toComp(layer.__c, layer.__l, __v(p), timeOr(t), inverse);
  }

  Object.defineProperties(__Layer.prototype, {
    hasParent: {get: function () { return layerInfo(this).parent !== 0; }, configurable: true},
    parent: {
      get: function () {
        var p = layerInfo(this).parent;
        if (!p) fail("Layer has no parent");
        return new __Layer(this.__c, p);
      },
      configurable: true
    },
    active: {
      get: function () {
        var info = layerInfo(this), t = now();
        return info.enabled && t >= info.inPoint && t < info.outPoint;
      },
      configurable: true
    },
    transform: {get: function () { return new __Transform(this); }, configurable: true},
    text: {
      get: function () {
        var ref = __refOf(this.__c, this.__l, 0, "text.source");
        if (!__has(ref)) fail("Layer is not a text layer");
        return {sourceText: __prop(ref)};
      },
      configurable: true
    },
    audioLevels: {get: function () { return __prop(__refOf(this.__c, this.__l, 0, "audio.levels")); }, configurable: true}
  });

  var layerMethods = {
    effect: function (nameOrIndex) { return effectOf(this, nameOrIndex); },
    toComp: function (p, t) { return toComp(this, p, t, false); },
    fromComp: function (p, t) { return toComp(this, p, t, true); },
    toWorld: function (p, t) { return toComp(this, p, t, false); },
    fromWorld: function (p, t) { return toComp(this, p, t, true); },
    sourceRectAtTime: function (t) { return __sourceRect(this.__c, this.__l, timeOr(t)); },
    content: function () { fail("content() is not supported yet"); }
  };
  Object.keys(layerMethods).forEach(function (k) {
    Object.defineProperty(__Layer.prototype, k, {value: layerMethods[k], writable: true, configurable: true});
  });

  ["name", "width", "height", "duration", "frameDuration", "numLayers", "bgColor"].forEach(function (field) {
    defineGetter(__Comp.prototype, field, function () { return __compInfo(this.__c)[field]; });
  });
  defineGetter(__Comp.prototype, "pixelAspect", function () { return 1; });
  defineGetter(__Comp.prototype, "displayStartTime", function () { return 0; });
  Object.defineProperty(__Comp.prototype, "layer", {
    value: function (nameOrIndex) {
      if (nameOrIndex instanceof __Layer) return nameOrIndex;
      var l = __layer(this.__c, nameOrIndex);
      if (!l) {
        if (typeof nameOrIndex === "number") fail("Layer index " + nameOrIndex + " out of range");
        fail("Layer named '" + nameOrIndex + "' is missing");
      }
      return new __Layer(this.__c, l);
    },
    writable: true,
    configurable: true
  });

  function comp(name) {
    var c = __comp(String(name));
    if (!c) fail("Comp named '" + name + "' is missing");
    return new __Comp(c);
  }

  // ---------------------------------------------------------------------
  // The names an expression sees without qualification.

  function ownProperty() {
    return new __Prop(__ref());
  }
  function ownLayer() {
    return new __Layer(__compId(), __layerId());
  }

  var helpers = {
    __wrap: __wrap, __result: __result, __rewrite: __rewrite, __ops: __ops, __v: __v,
    __Prop: __Prop, __prop: __prop, __keyObj: __keyObj, __refOf: __refOf, __loop: __loop,
    __Layer: __Layer, __Transform: __Transform, __Comp: __Comp, __transformNames: __transformNames,
    __interp: __interp, __rnd: __rnd,
    $bm_sum: $bm_sum, $bm_sub: $bm_sub, $bm_mul: $bm_mul, $bm_div: $bm_div, $bm_neg: $bm_neg,
    add: $bm_sum, sub: $bm_sub, mul: $bm_mul, div: $bm_div,
    dot: dot, cross: cross, length: length, normalize: normalize, clamp: clamp,
    degreesToRadians: degreesToRadians, radiansToDegrees: radiansToDegrees, lookAt: lookAt,
    linear: function () { return __interp("linear", arguments); },
    ease: function () { return __interp("ease", arguments); },
    easeIn: function () { return __interp("easeIn", arguments); },
    easeOut: function () { return __interp("easeOut", arguments); },
    random: function () { return __rnd(arguments, false); },
    gaussRandom: function () { return __rnd(arguments, true); },
    seedRandom: seedRandom, noise: noise,
    timeToFrames: timeToFrames, framesToTime: framesToTime, timeToTimecode: timeToTimecode,
    timeToCurrentFormat: timeToTimecode, posterizeTime: posterizeTime,
    rgbToHsl: rgbToHsl, hslToRgb: hslToRgb, hexToRgb: hexToRgb,
    comp: comp
  };
  Object.keys(helpers).forEach(function (k) { defineFunction(k, helpers[k]); });

  ["key", "nearestKey", "valueAtTime", "velocityAtTime", "speedAtTime", "wiggle", "temporalWiggle", "smooth",
   "loopOut", "loopIn", "loopOutDuration", "loopInDuration"].forEach(function (k) {
    var method = propMethods[k];
    defineFunction(k, function () { return method.apply(ownProperty(), arguments); });
  });
  ["effect", "toComp", "fromComp", "toWorld", "fromWorld", "sourceRectAtTime"].forEach(function (k) {
    var method = layerMethods[k];
    defineFunction(k, function () { return method.apply(ownLayer(), arguments); });
  });

  // The native itself is the getter: the engine calls native getters of
  // global names straight from compiled code, but a script getter only
  // through its slow path.
  defineGetter(g, "time", __time);
  defineGetter(g, "value", function () { return __get(__ref(), __time()); });
  defineGetter(g, "thisProperty", function () { return __prop(__ref()); });
  defineGetter(g, "thisLayer", ownLayer);
  defineGetter(g, "thisComp", function () { return new __Comp(__compId()); });
  ["velocity", "speed", "numKeys"].forEach(function (k) {
    defineGetter(g, k, function () { return ownProperty()[k]; });
  });
  ["index", "inPoint", "outPoint", "startTime", "width", "height", "hasParent", "parent", "transform", "text",
   "audioLevels", "anchorPoint", "position", "scale", "rotation", "opacity", "xRotation", "yRotation", "zRotation",
   "zPosition", "pointOfInterest", "name"].forEach(function (k) {
    defineGetter(g, k, function () { return ownLayer()[k]; });
  });
  defineGetter(g, "colorDepth", function () { return 32; });
})();
