// A panel script
const items = [1, 2, 3].map((x) => x * 2);
class Panel { constructor(n) { this.n = `n=${n}`; } }
function total(list) { let s = 0; for (const v of list) s += v; return s; }
