// The expression runtime: the language a property's expression is written
// in. The engine calls __wrap once per expression text and __result on every
// value an expression gives.
//
// This is its smallest form: an expression's last statement is its result,
// and `time` and `value` are defined. The full language (vector arithmetic,
// property and layer objects, wiggle, loops) builds on these entry points.
(function () {
  var g = globalThis;

  // The source of a function that evaluates the expression src. The opening
  // shares the first line with the user's first line, so the lines of
  // errors match the user's text.
  g.__wrap = function (src) {
    var program = acorn.parse(src, {ecmaVersion: "latest", allowReturnOutsideFunction: true});
    var body = program.body;
    var last = body.length ? body[body.length - 1] : null;
    var out = src;
    if (last && last.type === "ExpressionStatement") {
      var e = last.expression;
      out = src.slice(0, e.start) + "__r=(" + src.slice(e.start, e.end) + ")" + src.slice(e.end);
    }
    return "(function(){var __r;" + out + "\n;return __r;})";
  };

  // The expression's result as plain data.
  g.__result = function (x) {
    return x;
  };

  Object.defineProperty(g, "time", {get: function () { return __time(); }, configurable: true});
  Object.defineProperty(g, "value", {get: function () { return __get(__ref(), __time()); }, configurable: true});
})();
