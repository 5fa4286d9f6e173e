local s = "";
for (local i = 0; i < 10; i++) { if (i % 3 == 0) continue; if (i > 7) break; s += i; }
local j = 0; while (j < 5) j += 2; do { j--; } while (j > 3);
switch (j) { case 1: s += "one"; case 3: s += "three"; break; default: s += "other"; }
try { throw { code = 7 }; } catch (e) { s += e.code; }
foreach (k, v in { a = 1 }) s += k + v;
foreach (i, ch in "xy") s += i + ch.tochar();
print(s + (j > 2 ? "big" : "small") + (null || "x") + (1 && 0) + "\n");
const LIMIT = 3; enum Colour { red, green = 5, blue }
print(LIMIT + Colour.blue + " " + __LINE__ + __FILE__ + "\n");
