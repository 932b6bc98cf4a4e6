// The water at shader level 2: four scrolled layers of the wave map summed into a
// ripple that bends the view's reflection, mixed into the lit water colour. c18..c21
// the layers (offset u, offset v, scale u, scale v), c16 the water colour; pixel c0
// the water colour, c1 (reflection share, bend), c2 the tint, c3 colour 1.
#define R_TRANSFORM c0
#define R_WORLDVIEW c4
#define R_EXTINCTION c7
#define R_SUN c9
#define R_COLOUR c16
#define R_LAYERS c18

fragment vs TransformNormalVS
  in position, POSITION
  in normal, NORMAL
  out clip, POSITION
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const WorldViewProj, 4, R_TRANSFORM
  const WorldView, 3, R_WORLDVIEW
  m4x4 clip, position, WorldViewProj
  m4x3 vpos.xyz, position, WorldView
  mov vpos.w, one.x
  m3x3 vnor.xyz, normal, WorldView
  mov vnor.w, one.x
end

fragment vs TransformIntoParaVS
  in position, POSITION
  in normal, NORMAL
  out clip, POSITION
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const WorldView, 3, R_WORLDVIEW
  const Para, 2, c0
  temp l
  m4x3 vpos.xyz, position, WorldView
  mov vpos.w, one.x
  m3x3 vnor.xyz, normal, WorldView
  mov vnor.w, one.x
  dp3 l.x, vpos, vpos
  rsq l.y, l.x
  rcp l.z, l.y
  mul clip.xyz, vpos, l.y
  mad l.w, clip.z, Para[0].z, one.x
  rcp l.w, l.w
  mul clip.xy, clip, l.w
  mul clip.z, l.z, Para[0].w
  mov clip.w, one.x
end

fragment vs FogVS
  in vpos, ViewPos
  out fog, FOG
  const Extinction, 2, R_EXTINCTION
  temp d
  dp3 d.x, vpos, vpos
  rsq d.y, d.x
  rcp d.x, d.y
  mul d.x, d.x, Extinction[0].x
  exp fog.x, d.x
end

fragment vs LayerVS
  in uv0, TEXCOORD0
  in clip, POSITION
  out uvA, TEXCOORD0
  out uvB, TEXCOORD1
  out uvC, TEXCOORD2
  out uvD, TEXCOORD3
  out projected, TEXCOORD4
  const Layers, 4, R_LAYERS
  def half, 0.5, -0.5, 0, 0
  temp p
  mad uvA, uv0, Layers[0].zwzw, Layers[0].xyxy
  mad uvB, uv0, Layers[1].zwzw, Layers[1].xyxy
  mad uvC, uv0, Layers[2].zwzw, Layers[2].xyxy
  mad uvD, uv0, Layers[3].zwzw, Layers[3].xyxy
  mul p, clip, half.xyxx
  mad p.xy, clip.w, half.x, p
  mov p.zw, clip.w
  mov projected, p
end

fragment vs LightingDiffuseVS
  in vnor, ViewNormal
  out light, COLOR0
  const Sun, 6, R_SUN
  const Colour, 1, R_COLOUR
  def zero, 0, 0, 0, 0
  temp s, l
  dp4 l.x, vnor, Sun[3]
  dp4 l.y, vnor, Sun[4]
  dp4 l.z, vnor, Sun[5]
  dp3 s.x, vnor, -Sun[0]
  max s.x, s.x, zero.x
  mad l.xyz, Sun[1], s.x, l
  mul light.xyz, l, Colour
  mov light.w, Colour.w
end

fragment ps WaterPS
  in uvA, TEXCOORD0
  in uvB, TEXCOORD1
  in uvC, TEXCOORD2
  in uvD, TEXCOORD3
  in projected, TEXCOORD4
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  sampler Sampler1, 2d
  const Colour, 1, c0
  const Pair, 1, c1
  const Tint, 1, c2
  const Colour1, 1, c3
  def scale, 0.5, -1, 0, 0
  temp n, m, r
  texld n, uvA, Sampler0
  texld m, uvB, Sampler0
  add n, n, m
  texld m, uvC, Sampler0
  add n, n, m
  texld m, uvD, Sampler0
  add n, n, m
  mad n, n, scale.x, scale.y
  rcp r.w, projected.w
  mul r.xy, projected, r.w
  mad r.xy, n, Pair.y, r
  texld r, r, Sampler1
  mul r, r, Colour1
  lrp m, Pair.x, r, light
  mul result.xyz, m, Tint
  mov result.w, Colour.w
end
