function range(n) { for (local i = 0; i < n; i++) yield i; return "end"; }
function squares(g) { foreach (v in g) yield v * v; }
local total = 0;
foreach (i, v in squares(range(5))) total += v * i;
local g = range(2);
print(total + " " + resume g + resume g + resume g + g.getstatus() + "\n");
local t = newthread(function(a) { local b = suspend(a + 1); return b * 2; });
print(t.call(1) + " " + t.wakeup(5) + " " + t.getstatus() + "\n");
