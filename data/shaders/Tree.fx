// Trees at shader level 2: the leaves sway first, then the usual transform, fog,
// layer and lighting; lit by the sun and SH light or by the lightmap, straight or
// into a paraboloid half (the scale in pixel c2.w).
#define R_TRANSFORM c0
#define R_WORLDVIEW c4
#define R_EXTINCTION c7
#define R_SUN c9
#define R_SH c12
#define R_COLOUR c19
#define R_UV c21
#define R_SWAY c22
#define R_FLAGS c24
#define P_SCALE c2

// x moves by A x sin(phase) x h / 100 x (flags.x x vertex alpha + flags.y), with h
// the height above the mesh origin; the sine is a Taylor series of the phase folded
// into [-pi, pi).
fragment vs VertexAnimVS
  in position, POSITION
  in colour, COLOR0
  out swayed, POSITION
  const Sway, 1, R_SWAY
  const Flags, 1, R_FLAGS
  def turn, 0.15915494, 0.5, 6.2831853, 0.01
  def taylor0, -0.16666667, 0.0083333333, -0.00019841270, 0.0000027557319
  def taylor1, -0.000000025052108, 1, 0, 0
  temp x, w
  mul x.x, Sway.w, turn.x
  frc x.x, x.x
  add x.x, x.x, -turn.y
  mul x.x, x.x, turn.z
  mul x.y, x.x, x.x
  mad x.z, x.y, taylor1.x, taylor0.w
  mad x.z, x.z, x.y, taylor0.z
  mad x.z, x.z, x.y, taylor0.y
  mad x.z, x.z, x.y, taylor0.x
  mad x.z, x.z, x.y, taylor1.y
  mul x.z, x.z, -x.x
  mad w.x, colour.w, Flags.x, Flags.y
  mul w.x, w.x, position.y
  mul w.x, w.x, turn.w
  mul w.x, w.x, Sway.x
  mov swayed, position
  mad swayed.x, w.x, x.z, position.x
end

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


fragment vs TransformSlotVS
  in position, POSITION
  in normal, NORMAL
  out clip, POSITION
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const WorldView, 3, R_WORLDVIEW
  m4x3 vpos.xyz, position, WorldView
  mov vpos.w, one.x
  m4x4 clip, vpos, Projection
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
  in uv1, TEXCOORD1
  out uvOut0, TEXCOORD0
  out uvOut1, TEXCOORD1
  const UvTransform, 1, R_UV
  mov uvOut0, uv0
  mad uvOut0.x, uv0.x, UvTransform.x, UvTransform.y
  mad uvOut0.y, uv0.y, UvTransform.z, UvTransform.w
  mov uvOut1, uv1
end

fragment vs LightingDiffuseVS
  in vnor, ViewNormal
  out light, COLOR0
  const Sun, 2, R_SUN
  const SH, 3, R_SH
  const Colour, 2, R_COLOUR
  def zeroHalf, 0, 0.5, 0, 0
  temp s, l
  mov l.x, SH[0].w
  mov l.y, SH[1].w
  mov l.z, SH[2].w
  dp3 s.x, vnor, -Sun[0]
  max s.x, s.x, zeroHalf.x
  mad l.xyz, Sun[1], s.x, l
  mul l.xyz, l, Colour[0]
  mad light.xyz, Colour[1], zeroHalf.y, l
  mov light.w, Colour[0].w
end


fragment vs LightingLightmapVS
  out light, COLOR0
  const Colour, 2, R_COLOUR
  def half, 0.5, 0, 0, 0
  mad light, Colour[1], half.x, Colour[0]
  mov light.w, Colour[0].w
end

fragment ps TreePS
  in uv0, TEXCOORD0
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  temp base
  texld base, uv0, Sampler0
  mul base, base, light
  mov result, base
end

fragment ps TreeIntoParaPS
  in uv0, TEXCOORD0
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  const Scale, 1, P_SCALE
  temp base
  texld base, uv0, Sampler0
  mul base, base, light
  mov result.xyz, base
  mul result.w, base.w, Scale.w
end

fragment ps TreeLightmapPS
  in uv0, TEXCOORD0
  in uv1, TEXCOORD1
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  sampler Sampler1, 2d
  temp base, lit
  texld base, uv0, Sampler0
  texld lit, uv1, Sampler1
  add lit, lit, lit
  mul base.xyz, base, lit
  mul base, base, light
  mov result, base
end

fragment ps TreeLightmapIntoParaPS
  in uv0, TEXCOORD0
  in uv1, TEXCOORD1
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  sampler Sampler1, 2d
  const Scale, 1, P_SCALE
  temp base, lit
  texld base, uv0, Sampler0
  texld lit, uv1, Sampler1
  add lit, lit, lit
  mul base.xyz, base, lit
  mul base, base, light
  mov result.xyz, base
  mul result.w, base.w, Scale.w
end
