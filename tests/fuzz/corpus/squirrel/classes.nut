class Shape </ kind = "base" /> {
  name = "shape"; static count = [0];
  constructor(n) { name = n; count[0]++; }
  function area() { return 0; }
  function _tostring() { return name + ":" + area(); }
  function _cmp(o) { return area() <=> o.area(); }
}
class Rect extends Shape {
  w = 0; h = 0;
  constructor(a, b) { base.constructor("rect"); w = a; h = b; }
  function area() { return w * h; }
  function _add(o) { return Rect(w + o.w, h + o.h); }
}
local list = [Rect(2, 3), Rect(1, 1), Shape("s")];
list.sort();
foreach (s in list) print(s + "\n");
print((Rect(1, 2) + Rect(3, 4)) + " " + Shape.count[0] + " " + (list[0] instanceof Shape));
local c = clone list[1];
print(Rect.getattributes(null).kind + typeof c);
