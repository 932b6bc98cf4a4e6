// Casters into a depth shadow target at shader level 2: the clip depth (z / w)
// into the colour, with the caster texture's alpha for cut-outs (MainUVPS).
#define R_TRANSFORM c0
#define R_PALETTE c10

fragment vs TransformNormalVS
  in position, POSITION
  out clip, POSITION
  out depth, TEXCOORD7
  const WorldViewProj, 4, R_TRANSFORM
  m4x4 clip, position, WorldViewProj
  m4x4 depth, position, WorldViewProj
end

fragment vs TransformSkinned2VS
  in position, POSITION
  in normal, NORMAL
  in index, BLENDINDICES
  in weight, BLENDWEIGHT
  out clip, POSITION
  out depth, TEXCOORD7
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const Bones, 150, R_PALETTE
  def three, 3, 3, 3, 3
  temp slot, p, n
  mul slot, index, three
  mova a0.x, slot.x
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mul vpos.xyz, p, weight.x
  mul vnor.xyz, n, weight.x
  mova a0.x, slot.y
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.y, vpos
  mad vnor.xyz, n, weight.y, vnor
  mov vpos.w, one.x
  mov vnor.w, one.x
  m4x4 clip, vpos, Projection
  m4x4 depth, vpos, Projection
end

fragment vs TransformPalSkinned1VS
  in position, POSITION
  in normal, NORMAL
  in index, BLENDINDICES
  out clip, POSITION
  out depth, TEXCOORD7
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const Bones, 150, R_PALETTE
  def three, 3, 3, 3, 3
  temp slot, p, n
  mul slot, index, three
  mova a0.x, slot.x
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mul vpos.xyz, p, one.x
  mul vnor.xyz, n, one.x
  mov vpos.w, one.x
  mov vnor.w, one.x
  m4x4 clip, vpos, Projection
  m4x4 depth, vpos, Projection
end

fragment vs TransformPalSkinned2VS
  in position, POSITION
  in normal, NORMAL
  in index, BLENDINDICES
  in weight, BLENDWEIGHT
  out clip, POSITION
  out depth, TEXCOORD7
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const Bones, 150, R_PALETTE
  def three, 3, 3, 3, 3
  temp slot, p, n
  mul slot, index, three
  mova a0.x, slot.x
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mul vpos.xyz, p, weight.x
  mul vnor.xyz, n, weight.x
  mova a0.x, slot.y
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.y, vpos
  mad vnor.xyz, n, weight.y, vnor
  mov vpos.w, one.x
  mov vnor.w, one.x
  m4x4 clip, vpos, Projection
  m4x4 depth, vpos, Projection
end

fragment vs TransformPalSkinned3VS
  in position, POSITION
  in normal, NORMAL
  in index, BLENDINDICES
  in weight, BLENDWEIGHT
  out clip, POSITION
  out depth, TEXCOORD7
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const Bones, 150, R_PALETTE
  def three, 3, 3, 3, 3
  temp slot, p, n
  mul slot, index, three
  mova a0.x, slot.x
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mul vpos.xyz, p, weight.x
  mul vnor.xyz, n, weight.x
  mova a0.x, slot.y
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.y, vpos
  mad vnor.xyz, n, weight.y, vnor
  mova a0.x, slot.z
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.z, vpos
  mad vnor.xyz, n, weight.z, vnor
  mov vpos.w, one.x
  mov vnor.w, one.x
  m4x4 clip, vpos, Projection
  m4x4 depth, vpos, Projection
end

fragment vs TransformPalSkinned4VS
  in position, POSITION
  in normal, NORMAL
  in index, BLENDINDICES
  in weight, BLENDWEIGHT
  out clip, POSITION
  out depth, TEXCOORD7
  out vpos, ViewPos
  out vnor, ViewNormal
  def one, 1, 1, 1, 1
  const Projection, 4, R_TRANSFORM
  const Bones, 150, R_PALETTE
  def three, 3, 3, 3, 3
  temp slot, p, n
  mul slot, index, three
  mova a0.x, slot.x
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mul vpos.xyz, p, weight.x
  mul vnor.xyz, n, weight.x
  mova a0.x, slot.y
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.y, vpos
  mad vnor.xyz, n, weight.y, vnor
  mova a0.x, slot.z
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.z, vpos
  mad vnor.xyz, n, weight.z, vnor
  mova a0.x, slot.w
  m4x3 p.xyz, position, Bones[a0.x]
  m3x3 n.xyz, normal, Bones[a0.x]
  mad vpos.xyz, p, weight.w, vpos
  mad vnor.xyz, n, weight.w, vnor
  mov vpos.w, one.x
  mov vnor.w, one.x
  m4x4 clip, vpos, Projection
  m4x4 depth, vpos, Projection
end

fragment vs LayerVS
  in uv0, TEXCOORD0
  out uvOut0, TEXCOORD0
  mov uvOut0, uv0
end

fragment ps MainPS
  in depth, TEXCOORD7
  out result, COLOR0
  temp z
  rcp z.w, depth.w
  mul z.x, depth.z, z.w
  mov result, z.x
end

fragment ps MainUVPS
  in depth, TEXCOORD7
  in uv0, TEXCOORD0
  out result, COLOR0
  sampler Sampler0, 2d
  temp z, t
  rcp z.w, depth.w
  mul z.x, depth.z, z.w
  texld t, uv0, Sampler0
  mov result.xyz, z.x
  mov result.w, t.w
end
