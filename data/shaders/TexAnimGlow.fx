// The animated glow at shader level 2: the base texture lit, plus the glow texture
// times the intensity (pixel c2).
#define R_TRANSFORM c0
#define R_WORLDVIEW c4
#define R_EXTINCTION c7
#define R_SUN c9
#define R_SH c12
#define R_COLOUR c19
#define R_UV c21
#define P_GLOW c2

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
  const UvTransform, 2, R_UV
  mov uvOut0, uv0
  mad uvOut0.x, uv0.x, UvTransform[0].x, UvTransform[0].y
  mad uvOut0.y, uv0.y, UvTransform[0].z, UvTransform[0].w
  mov uvOut1, uv1
  mad uvOut1.x, uv1.x, UvTransform[1].x, UvTransform[1].y
  mad uvOut1.y, uv1.y, UvTransform[1].z, UvTransform[1].w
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

fragment vs LightingDiffuseSlotVS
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

fragment ps TexAnimGlowPS
  in uv0, TEXCOORD0
  in uv1, TEXCOORD1
  in light, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  sampler Sampler1, 2d
  const Glow, 1, P_GLOW
  temp base, glow, colour
  texld base, uv0, Sampler0
  texld glow, uv1, Sampler1
  mul colour, base, light
  mad colour.xyz, glow, Glow, colour
  mov result.xyz, colour
  mul result.w, base.w, Glow.w
end
