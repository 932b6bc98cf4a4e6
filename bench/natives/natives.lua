-- Lua's side of the natives benchmark: n calls of a C function (rawlen) in a loop.
-- Prints "call <ns per call>".
local n = tonumber(arg[1]) or 1000000
local f, t, sum = rawlen, {1}, 0
local start = os.clock()
for _ = 1, n do sum = sum + f(t) end
local spent = os.clock() - start
print(string.format("call %.3f", spent * 1e9 / n), sum)
