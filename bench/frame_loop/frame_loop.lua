-- The frame loop's per-frame work in Lua, beside bench_frame_loop: lists of tables with
-- one function per object per pass, a timer list scanned every sub-step and a deletion
-- queue flushed once per frame. Prints "name ns-per-unit units" lines; processor time.
-- Arguments: passes N FRAMES | timers N SUBSTEPS | churn N FRAMES
local mode, n, count = arg[1], tonumber(arg[2]), tonumber(arg[3])

local function control(o, dt) o.v = o.v + dt * 0.5 end
local function drive(o, dt) o.x = o.x + o.v * 0.02 end
local function animate(o, dt) o.t = o.t + dt end
local function handle(o, id) o.fired = o.fired + 1 end
local function destroy(o) o.dead = true end

local function object(id)
  return {id = id, x = 0, v = 0, t = 0, fired = 0, control = control, drive = drive, animate = animate,
          handle = handle, destroy = destroy}
end

local function pass(list, name, dt)
  for i = 1, #list do
    local o = list[i]
    o[name](o, dt)
  end
end

if mode == "passes" then
  local list = {}
  for i = 1, n do list[i] = object(i) end
  local start = os.clock()
  for _ = 1, count do
    pass(list, "control", 0.02)
    pass(list, "drive", 0.01)
    pass(list, "drive", 0.01)
    pass(list, "animate", 0.02)
  end
  local units = count * n * 4
  print(string.format("passes %.3f %d", (os.clock() - start) * 1e9 / units, units))
elseif mode == "timers" then
  local owners = {}
  for i = 1, 1000 do owners[i] = object(i) end
  local timers = {}
  local period = 2.0
  for i = 1, n do
    timers[i] = {fire = (i - 1) * period / n, period = period, id = i, object = owners[(i - 1) % 1000 + 1]}
  end
  local now, fired = 0, 0
  local start = os.clock()
  for _ = 1, count do
    now = now + 0.02
    for i = 1, #timers do
      local t = timers[i]
      if t.fire <= now then
        t.object.handle(t.object, t.id)
        t.fire = t.fire + t.period
        fired = fired + 1
      end
    end
  end
  print(string.format("timers %.3f %d", (os.clock() - start) * 1e9 / fired, fired))
elseif mode == "churn" then
  local objects, nextId = {}, 1
  local order = {}
  for i = 1, n do
    objects[nextId] = object(nextId)
    order[#order + 1] = nextId
    nextId = nextId + 1
  end
  local per, first, spent, deleted = n // 100, 1, 0, 0
  for _ = 1, count do
    local start = os.clock()
    local queue = {}
    for k = 1, per do queue[k] = objects[order[first + k - 1]] end
    for k = 1, #queue do
      local o = queue[k]
      o.destroy(o)
      objects[o.id] = nil
    end
    spent = spent + os.clock() - start
    deleted = deleted + per
    first = first + per
    for _ = 1, per do
      objects[nextId] = object(nextId)
      order[#order + 1] = nextId
      nextId = nextId + 1
    end
  end
  print(string.format("churn %.3f %d", spent * 1e9 / deleted, deleted))
end
