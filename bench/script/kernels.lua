-- The kernels of bench/Kernels.java in Lua: "name ms result" per kernel, and for the
-- frame-driven ones also the frames, the longest collector step in microseconds and
-- the peak heap in KB. Those run in a coroutine that yields where the script waits
-- for its frame; the automatic collector is stopped and stepped once per frame.
-- Arguments: runs, fib n, loop n, sieve rounds, node rounds, concatenations, tak n,
-- grid rounds, field updates, sort rounds, the collector's step size (KB). Arrays
-- count from 1, as Lua's tables do. Runs under lua5.4 and luajit alike: the masking
-- kernels are made from source text with `&` or `bit.band`, which LuaJIT's parser
-- needs, so that neither side pays a function call the other does not.
local RUNS, FIBN, LOOPN, SIEVES, NODES, CONCATS, TAKN, GRIDS, FIELDN, SORTS, STEP = (table.unpack or unpack)(arg)
RUNS, FIBN, LOOPN, SIEVES, NODES, CONCATS = tonumber(RUNS), tonumber(FIBN), tonumber(LOOPN), tonumber(SIEVES),
  tonumber(NODES), tonumber(CONCATS)
TAKN, GRIDS, FIELDN, SORTS, STEP = tonumber(TAKN), tonumber(GRIDS), tonumber(FIELDN), tonumber(SORTS), tonumber(STEP)

local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local K = {} K.__index = K
function K:vfib(n) if n < 2 then return n end return self:vfib(n - 1) + self:vfib(n - 2) end
local function band(a, b) return (bit and "band(%s, %s)" or "((%s) & (%s))"):format(a, b) end
local function kernel(source, ...) return assert(load("local band = bit and bit.band " .. source))(...) end
local loop = kernel(([[return function(n) local s = 0 for i = 0, n - 1 do s = %s end return s end]]):format(
  band("s + i", "0xFFFFFF")))
local function sieve(n)
  local flags, count = {}, 0
  for i = 0, n - 1 do flags[i] = 0 end
  for i = 2, n - 1 do
    if flags[i] == 0 then
      count = count + 1
      for j = i + i, n - 1, i do flags[j] = 1 end
    end
  end
  return count
end

local frame = coroutine.yield
local nodes = kernel(([[local frame = ...
return function(rounds)
  local sum = 0
  for r = 0, rounds - 1 do
    local head = nil
    for i = 0, 99999 do
      head = {value = i, round = r, next = head}
      if i %% 200 == 199 then frame() end
    end
    local n = head
    while n do sum = %s n = n.next end
  end
  return sum
end]]):format(band("sum + n.value * 3 + n.round", "0xFFFFFFF")), frame)
local function concat(count)
  local last = ""
  for i = 0, count - 1 do
    last = "item" .. i
    if i % 100 == 99 then frame() end
  end
  return last
end

local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local function takes(n) return tak(n, math.floor(n * 2 / 3), math.floor(n / 3)) end
local grid = kernel(([[return function(rounds)
  local g = {}
  for i = 1, 300 do
    local row = {}
    for j = 1, 300 do row[j] = 0 end
    row[1] = i - 1
    g[i] = row
  end
  for r = 0, rounds - 1 do
    for i = 2, 300 do
      for j = 2, 300 do g[i][j] = %s end
    end
  end
  return g[300][300]
end]]):format(band("g[i - 1][j] + g[i][j - 1] + r", "0xFFFF")))
local C = {} C.__index = C
C.add = kernel(([[return function(self, v)
  self.count = self.count + 1
  self.total = %s
end]]):format(band("self.total + v", "0xFFFFFF")))
local function fields(n)
  local c = setmetatable({count = 0, total = 0}, C)
  for i = 0, n - 1 do c:add(i) end
  return c.total + c.count
end
local sorts = kernel(([[return function(rounds)
  local a, seed, check = {}, 1, 0
  for i = 1, 3000 do a[i] = 0 end
  for r = 0, rounds - 1 do
    for i = 1, 3000 do
      seed = %s
      a[i] = seed
    end
    for i = 2, 3000 do
      local v = a[i]
      local j = i - 1
      while j >= 1 and a[j] > v do
        a[j + 1] = a[j]
        j = j - 1
      end
      a[j + 1] = v
    end
    check = %s
  end
  return check
end]]):format(band("seed * 69069 + 1", "0xFFFFFF"), band("check + a[r % 3000 + 1]", "0xFFFFFF")))

local stats = ""
local function framed(f, n)
  collectgarbage("collect")
  collectgarbage("stop")
  local co = coroutine.create(f)
  local _, r = coroutine.resume(co, n)
  local frames, longest, peak = 1, 0, 0
  while coroutine.status(co) ~= "dead" do
    local t = os.clock()
    collectgarbage("step", STEP)
    longest = math.max(longest, os.clock() - t)
    peak = math.max(peak, collectgarbage("count"))
    _, r = coroutine.resume(co)
    frames = frames + 1
  end
  collectgarbage("restart")
  stats = string.format(" %d %.0f %.0f", frames, longest * 1e6, peak)
  return r
end

local function timed(name, f)
  local best, r = 1e18
  for _ = 1, RUNS do
    stats = ""
    local t = os.clock()
    r = f()
    best = math.min(best, os.clock() - t)
  end
  print(name .. " " .. string.format("%.3f", best * 1000) .. " " .. r .. stats)
end
timed("fib", function() return fib(FIBN) end)
timed("virtual", function() return setmetatable({}, K):vfib(FIBN) end)
timed("loop", function() return loop(LOOPN) end)
timed("sieve", function() local r for _ = 1, SIEVES do r = sieve(2000000) end return r end)
timed("nodes", function() return framed(nodes, NODES) end)
timed("concat", function() return framed(concat, CONCATS) end)
timed("tak", function() return takes(TAKN) end)
timed("grid", function() return grid(GRIDS) end)
timed("fields", function() return fields(FIELDN) end)
timed("sort", function() return sorts(SORTS) end)
