// Wheel rims at shader level 2: the diffuse texture through its transform (c23), lit
// by the sun and the ambient term and glossed as the car body, but unmasked; the
// shadow term reads the projected depth map (logical 5).
#define R_TRANSFORM c0
#define R_WORLDVIEW c4
#define R_EXTINCTION c7
#define R_SUN c9
#define R_UV c23
#define R_BLEND c22
#define R_INVVIEW c24
#define R_SHADOW c27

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

fragment vs LayerRimVS
  in uv0, TEXCOORD0
  out uvOut0, TEXCOORD0
  const UvTransform, 1, R_UV
  mov uvOut0, uv0
  mad uvOut0.x, uv0.x, UvTransform.x, UvTransform.y
  mad uvOut0.y, uv0.y, UvTransform.z, UvTransform.w
end

fragment vs LightingDiffuseVS
  in vnor, ViewNormal
  out light, COLOR0
  const Sun, 6, R_SUN
  def zero, 0, 0, 0, 1
  temp s, l
  mov l.x, Sun[3].w
  mov l.y, Sun[4].w
  mov l.z, Sun[5].w
  dp3 s.x, vnor, -Sun[0]
  max s.x, s.x, zero.x
  mad light.xyz, Sun[1], s.x, l
  mov light.w, zero.w
end

fragment vs LightingDiffuseProjDepthShadowVS
  in vpos, ViewPos
  in vnor, ViewNormal
  out light, COLOR0
  out shadow, TEXCOORD4
  const InvView, 3, R_INVVIEW
  const Shadow, 4, R_SHADOW
  const Sun, 6, R_SUN
  def zero, 0, 0, 0, 1
  temp s, l
  mov l.x, Sun[3].w
  mov l.y, Sun[4].w
  mov l.z, Sun[5].w
  dp3 s.x, vnor, -Sun[0]
  max s.x, s.x, zero.x
  mad light.xyz, Sun[1], s.x, l
  mov light.w, zero.w
  m4x3 s.xyz, vpos, InvView
  mov s.w, zero.w
  dp4 shadow.x, s, Shadow[0]
  dp4 shadow.y, s, Shadow[1]
  dp4 shadow.z, s, Shadow[2]
  dp4 shadow.w, s, Shadow[3]
end

fragment vs LightingSpecRefVS
  in vpos, ViewPos
  in vnor, ViewNormal
  out reflected, TEXCOORD5
  out gloss, COLOR1
  const InvView, 3, R_INVVIEW
  const Blend, 1, R_BLEND
  temp e, r
  nrm e.xyz, vpos
  dp3 r.w, e, vnor
  add r.w, r.w, r.w
  mad r.xyz, vnor, -r.w, e
  m3x3 reflected.xyz, r, InvView
  mov gloss, Blend
end

fragment vs LightingSpecParaRefVS
  in vpos, ViewPos
  in vnor, ViewNormal
  out reflected, TEXCOORD5
  out gloss, COLOR1
  out para, TEXCOORD6
  const InvView, 3, R_INVVIEW
  const Blend, 1, R_BLEND
  def half, 0.5, -0.5, 1, 0
  temp e, r
  nrm e.xyz, vpos
  dp3 r.w, e, vnor
  add r.w, r.w, r.w
  mad r.xyz, vnor, -r.w, e
  m3x3 reflected.xyz, r, InvView
  mov gloss, Blend
  m3x3 e.xyz, r, InvView
  abs e.w, e.z
  add e.w, e.w, half.z
  rcp e.w, e.w
  mul e.xy, e, e.w
  mad para.xy, e, half.xy, half.x
end

fragment ps LayerRimPS
  in uv0, TEXCOORD0
  out base, Base
  sampler Sampler0, 2d
  temp a
  texld a, uv0, Sampler0
  mov base, a
end

fragment ps LightingMaskedSpecRefPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in reflected, TEXCOORD5
  out result, COLOR0
  sampler Sampler6, cube
  sampler Sampler7, cube
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c
  texld s, reflected, Sampler6
  texld e, reflected, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end

fragment ps LightingMaskedSpecRefProjZDepthShadowPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in reflected, TEXCOORD5
  in shadow, TEXCOORD4
  out result, COLOR0
  sampler Sampler5, 2d
  sampler Sampler6, cube
  sampler Sampler7, cube
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c, d, t
  texld s, reflected, Sampler6
  texld e, reflected, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  texldp d, shadow, Sampler5
  mov t.x, d.x
  mad t.x, t.x, half.x, half.y
  mul c.xyz, c, t.x
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end

fragment ps LightingMaskedSpecRefProjFDepthShadowPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in reflected, TEXCOORD5
  in shadow, TEXCOORD4
  out result, COLOR0
  sampler Sampler5, 2d
  sampler Sampler6, cube
  sampler Sampler7, cube
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c, d, t
  texld s, reflected, Sampler6
  texld e, reflected, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  texldp d, shadow, Sampler5
  rcp t.w, shadow.w
  mul t.z, shadow.z, t.w
  sub t.y, d.x, t.z
  cmp t.x, t.y, half.z, half.w
  mad t.x, t.x, half.x, half.y
  mul c.xyz, c, t.x
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end

fragment ps LightingMaskedSpecParaRefPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in para, TEXCOORD6
  in reflected, TEXCOORD5
  out result, COLOR0
  sampler Sampler6, cube
  sampler Sampler7, 2d
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c
  texld s, reflected, Sampler6
  texld e, para, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end

fragment ps LightingMaskedSpecParaRefProjZDepthShadowPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in para, TEXCOORD6
  in reflected, TEXCOORD5
  in shadow, TEXCOORD4
  out result, COLOR0
  sampler Sampler5, 2d
  sampler Sampler6, cube
  sampler Sampler7, 2d
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c, d, t
  texld s, reflected, Sampler6
  texld e, para, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  texldp d, shadow, Sampler5
  mov t.x, d.x
  mad t.x, t.x, half.x, half.y
  mul c.xyz, c, t.x
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end

fragment ps LightingMaskedSpecParaRefProjFDepthShadowPS
  in base, Base
  in light, COLOR0
  in gloss, COLOR1
  in para, TEXCOORD6
  in reflected, TEXCOORD5
  in shadow, TEXCOORD4
  out result, COLOR0
  sampler Sampler5, 2d
  sampler Sampler6, cube
  sampler Sampler7, 2d
  const Colour, 1, c0
  def half, 0.5, 0.5, 1, 0
  temp s, e, c, d, t
  texld s, reflected, Sampler6
  texld e, para, Sampler7
  mul e, e, gloss.x
  mad e, s, gloss.y, e
  mul c, base, Colour
  mul c.xyz, c, light
  texldp d, shadow, Sampler5
  rcp t.w, shadow.w
  mul t.z, shadow.z, t.w
  sub t.y, d.x, t.z
  cmp t.x, t.y, half.z, half.w
  mad t.x, t.x, half.x, half.y
  mul c.xyz, c, t.x
  mad result.xyz, e, base.w, c
  mov result.w, c.w
end
