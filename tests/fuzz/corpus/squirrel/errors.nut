local errors = [];
foreach (f in [@() 1 / 0, @() null.x, @() [].pop(), @() "a" - 1, @() undefined_global, @() {} < 1,
    @() (@(a) a)(), @() clone 1, @() 1 instanceof 2, @() [1].sort(@(a, b) "x")]) {
  try { f(); } catch (e) { errors.append(e); }
}
print(errors.len() + "\n");
seterrorhandler(@(e) print("handler " + e + "\n"));
collectgarbage();
local x = 1 +
