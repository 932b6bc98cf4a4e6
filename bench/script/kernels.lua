-- The kernels of bench/Kernels.java in Lua: "name ms result" per kernel, and for the
-- frame-driven ones also the frames, the longest collector step in microseconds and
-- the peak heap in KB. Those run in a coroutine that yields where the script waits
-- for its frame; the automatic collector is stopped and stepped once per frame.
-- Arguments: runs, fib n, loop n, sieve rounds, node rounds, concatenations, the
-- collector's step size (KB). Runs under lua5.4 and luajit alike: the masking
-- kernels are made from source text with `&` or `bit.band`, which LuaJIT's parser
-- needs, so that neither side pays a function call the other does not.
local RUNS, FIBN, LOOPN, SIEVES, NODES, CONCATS, STEP = (table.unpack or unpack)(arg)
RUNS, FIBN, LOOPN, SIEVES, NODES, CONCATS, STEP =
  tonumber(RUNS), tonumber(FIBN), tonumber(LOOPN), tonumber(SIEVES), tonumber(NODES), tonumber(CONCATS), tonumber(STEP)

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
