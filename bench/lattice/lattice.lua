-- lattice.lua FILE IMPACT_X IMPACT_Y IMPACT_Z RADIUS DIR_X DIR_Y DIR_Z: the lattice
-- mapping of every vertex (position and normal, six floats each in FILE) as
-- LatticeDeformer::deformVertex does it in mode 0 at scale 10; prints
-- "lattice <ns per vertex>".
local path = arg[1]
local px, py, pz, r = tonumber(arg[2]), tonumber(arg[3]), tonumber(arg[4]), tonumber(arg[5])
local dx, dy, dz = tonumber(arg[6]), tonumber(arg[7]), tonumber(arg[8])
local f = assert(io.open(path, "rb"))
local data = f:read("a")
f:close()
local n = #data // 24
local pos, nor = {}, {}
for i = 0, n - 1 do
  local x, y, z, a, b, c = string.unpack("<ffffff", data, i * 24 + 1)
  pos[i * 3 + 1], pos[i * 3 + 2], pos[i * 3 + 3] = x, y, z
  nor[i * 3 + 1], nor[i * 3 + 2], nor[i * 3 + 3] = a, b, c
end

local s = 10
local e = r * s
local minx, miny, minz = px * s - 2.5 * e, py * s - 2.5 * e, pz * s - 2.5 * e
local inv = 1 / (5 * e)
local spacing = e * 1.6666666
local cx, cy, cz = {}, {}, {}
for i = 0, 3 do
  for j = 0, 3 do
    for k = 0, 3 do
      local idx = (i * 4 + j) * 4 + k + 1
      local x, y, z = minx + i * spacing, miny + j * spacing, minz + k * spacing
      if i % 3 ~= 0 and j % 3 ~= 0 and k % 3 ~= 0 then
        x, y, z = x - 12 * s * dx, y - 12 * s * dy, z - 12 * s * dz
      end
      cx[idx], cy[idx], cz[idx] = x, y, z
    end
  end
end

local function bern(t)
  local q = 1 - t
  return q * q * q, 3 * t * q * q, 3 * t * t * q, t * t * t
end

local function eval(x, y, z)
  local u, v, w = (x - minx) * inv, (y - miny) * inv, (z - minz) * inv
  local bu = { bern(u) }
  local bv = { bern(v) }
  local bw = { bern(w) }
  local sx, sy, sz = 0, 0, 0
  for i = 1, 4 do
    for j = 1, 4 do
      local bij = bu[i] * bv[j]
      local base = ((i - 1) * 4 + (j - 1)) * 4
      for k = 1, 4 do
        local b = bij * bw[k]
        local idx = base + k
        sx, sy, sz = sx + cx[idx] * b, sy + cy[idx] * b, sz + cz[idx] * b
      end
    end
  end
  return sx, sy, sz
end

local function normalize(x, y, z)
  local l = math.sqrt(x * x + y * y + z * z)
  if l > 0 then return x / l, y / l, z / l end
  return x, y, z
end

local function cross(ax, ay, az, bx, by, bz)
  return ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx
end

local t0 = os.clock()
local changed = 0
for i = 0, n - 1 do
  local x, y, z = pos[i * 3 + 1], pos[i * 3 + 2], pos[i * 3 + 3]
  local u, v, w = (x - minx) * inv, (y - miny) * inv, (z - minz) * inv
  if u >= 0 and u <= 1 and v >= 0 and v <= 1 and w >= 0 and w <= 1 then
    local d = (2 * u - 1) ^ 2 + (2 * v - 1) ^ 2 + (2 * w - 1) ^ 2
    if d <= 1 then
      local nx, ny, nz = nor[i * 3 + 1], nor[i * 3 + 2], nor[i * 3 + 3]
      local hx, hy, hz = 0, 0, 1
      if nz > math.min(nx, ny) then
        if ny <= nx then hx, hy, hz = 0, 1, 0 else hx, hy, hz = 1, 0, 0 end
      end
      local ax, ay, az = cross(hx, hy, hz, nx, ny, nz)
      if ax * ax + ay * ay + az * az <= 1e-6 * (nx * nx + ny * ny + nz * nz) then
        hx, hy, hz = hz, hx, hy
        ax, ay, az = cross(hx, hy, hz, nx, ny, nz)
      end
      local bx, by, bz = cross(ax, ay, az, nx, ny, nz)
      local qx, qy, qz = eval(x, y, z)
      local t1x, t1y, t1z = eval(x + ax, y + ay, z + az)
      local t2x, t2y, t2z = eval(x + bx, y + by, z + bz)
      t1x, t1y, t1z = normalize(t1x - qx, t1y - qy, t1z - qz)
      t2x, t2y, t2z = normalize(t2x - qx, t2y - qy, t2z - qz)
      pos[i * 3 + 1], pos[i * 3 + 2], pos[i * 3 + 3] = qx, qy, qz
      nor[i * 3 + 1], nor[i * 3 + 2], nor[i * 3 + 3] = normalize(cross(t2x, t2y, t2z, t1x, t1y, t1z))
      changed = changed + 1
    end
  end
end
local ns = (os.clock() - t0) * 1e9 / n
print(string.format("lattice %.3f", ns))
io.stderr:write(changed, "\n")
