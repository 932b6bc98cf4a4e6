-- Lua's side of the natives benchmark: n calls of a C function in a loop, rawlen, or
-- with "vector" table.pack, which answers a new table of three numbers, or with
-- "tables" rawequal of two tables.
-- Prints "call <ns per call>".
local n = tonumber(arg[1]) or 1000000
local sum = 0
local start = os.clock()
if arg[2] == "vector" then
  local f = table.pack
  for i = 1, n do sum = sum + f(i, 2, 3)[1] end
elseif arg[2] == "tables" then
  local f, a, b = rawequal, {1, 2, 3}, {0, 0, 0}
  for _ = 1, n do if not f(a, b) then sum = sum + 1 end end
else
  local f, t = rawlen, {1}
  for _ = 1, n do sum = sum + f(t) end
end
local spent = os.clock() - start
print(string.format("call %.3f", spent * 1e9 / n), sum)
