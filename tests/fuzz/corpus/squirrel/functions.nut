function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
local function counter(start = 0, ...) { local n = start + vargv.len(); return { inc = @() ++n, get = @() n }; }
local c = counter(5, 1, 2);
c.inc(); c.inc();
print(fib(15) + " " + c.get() + "\n");
local bound = function() { return this.v; }.bindenv({ v = "bound" });
print(bound() + rawcall(@() this, "x") + "\n");
function loop(n, acc) { if (n == 0) return acc; return loop(n - 1, acc + n); }
print(loop(1000, 0) + " " + fib.getinfos().name + "\n");
local t = {}; t.f <- function(a, b = 2) { return a * b; };
print(t.f(3) + t.f.call(t, 1, 1) + t.f.acall([t, 4]) + "\n");
