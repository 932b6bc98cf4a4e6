// The vertex-colour texture at shader level 2: plain (the stages do the pixels),
// into a paraboloid half, and fogged in the pixel shader.
#define R_TRANSFORM c0
#define R_WORLDVIEW c4
#define R_UV c8
#define R_EXTINCTION c9

fragment vs TransformNormalVS
  in position, POSITION
  out clip, POSITION
  out vpos, ViewPos
  def one, 1, 1, 1, 1
  const WorldViewProj, 4, R_TRANSFORM
  const WorldView, 3, R_WORLDVIEW
  m4x4 clip, position, WorldViewProj
  m4x3 vpos.xyz, position, WorldView
  mov vpos.w, one.x
end

fragment vs TransformIntoParaVS
  in position, POSITION
  out clip, POSITION
  out vpos, ViewPos
  def one, 1, 1, 1, 1
  const WorldView, 3, R_WORLDVIEW
  const Para, 2, c0
  temp l
  m4x3 vpos.xyz, position, WorldView
  mov vpos.w, one.x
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
  out fog, TEXCOORD7
  const Extinction, 1, R_EXTINCTION
  def one, 1, 1, 1, 1
  temp d
  dp3 d.x, vpos, vpos
  rsq d.y, d.x
  rcp d.x, d.y
  mul d.x, d.x, Extinction.x
  exp fog.x, d.x
  mov fog.yzw, one
end

fragment vs LayerVS
  in uv0, TEXCOORD0
  in diffuse, COLOR0
  out uvOut0, TEXCOORD0
  out colour, COLOR0
  const UvTransform, 1, R_UV
  mov uvOut0, uv0
  mad uvOut0.x, uv0.x, UvTransform.x, UvTransform.y
  mad uvOut0.y, uv0.y, UvTransform.z, UvTransform.w
  mov colour, diffuse
end

fragment ps IntoParaPS
  in uv0, TEXCOORD0
  in colour, COLOR0
  out result, COLOR0
  sampler Sampler0, 2d
  const Scale, 1, c0
  temp base
  texld base, uv0, Sampler0
  mul base, base, colour
  mov result.xyz, base
  mul result.w, base.w, Scale.w
end

fragment ps FoggedPS
  in uv0, TEXCOORD0
  in colour, COLOR0
  in fog, TEXCOORD7
  out result, COLOR0
  sampler Sampler0, 2d
  temp base
  texld base, uv0, Sampler0
  mul base, base, colour
  mul result.xyz, base, fog.x
  mov result.w, base.w
end
