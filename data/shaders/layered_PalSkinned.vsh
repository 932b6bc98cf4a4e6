vs_1_1
; Palette skinning with one to four weights (PALSKINNED1..4), lit by the sun and
; order-2 SH ambient, with vertex colour (COL, COLTEX), texture (TEX, COLTEX) and a
; second texture set (TEX2).
;   c0..c3  projection          c4  colour 0        c5  colour 2 (glow)
;   c6      fog (1/range, end/range)
;   c7      sun direction       c8  sun colour      c9  sun specular
;   c10..12 SH order 2 (r, g, b)
;   c13     texture transform (scaleU, offsetU, scaleV, offsetV), c14 the second's
;   c30..   palette, 3 registers per bone (bone x view, transposed)
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
dcl_normal v3
#ifdef COL
dcl_color v4
#endif
#ifdef COLTEX
dcl_color v4
#endif
#ifdef TEX
dcl_texcoord0 v5
#endif
#ifdef COLTEX
dcl_texcoord0 v5
#endif
#ifdef TEX2
dcl_texcoord1 v6
#endif
def c29, 765.01, 1, 0, 0.5
; Byte indices of a colour, reordered, times 3 registers.
mul r11, v2.zyxw, c29.x
mov r10.w, c29.y
; Bone 0.
mov a0.x, r11.x
dp4 r0.x, v0, c[a0.x + 30]
dp4 r0.y, v0, c[a0.x + 31]
dp4 r0.z, v0, c[a0.x + 32]
dp3 r1.x, v3, c[a0.x + 30]
dp3 r1.y, v3, c[a0.x + 31]
dp3 r1.z, v3, c[a0.x + 32]
#ifdef PALSKINNED1
mov r2.xyz, r0
mov r3.xyz, r1
#else
mul r2.xyz, r0, v1.x
mul r3.xyz, r1, v1.x
add r10.w, r10.w, -v1.x
; Bone 1.
mov a0.x, r11.y
dp4 r0.x, v0, c[a0.x + 30]
dp4 r0.y, v0, c[a0.x + 31]
dp4 r0.z, v0, c[a0.x + 32]
dp3 r1.x, v3, c[a0.x + 30]
dp3 r1.y, v3, c[a0.x + 31]
dp3 r1.z, v3, c[a0.x + 32]
#ifdef PALSKINNED2
mad r2.xyz, r0, r10.w, r2
mad r3.xyz, r1, r10.w, r3
#else
mad r2.xyz, r0, v1.y, r2
mad r3.xyz, r1, v1.y, r3
add r10.w, r10.w, -v1.y
; Bone 2.
mov a0.x, r11.z
dp4 r0.x, v0, c[a0.x + 30]
dp4 r0.y, v0, c[a0.x + 31]
dp4 r0.z, v0, c[a0.x + 32]
dp3 r1.x, v3, c[a0.x + 30]
dp3 r1.y, v3, c[a0.x + 31]
dp3 r1.z, v3, c[a0.x + 32]
#ifdef PALSKINNED3
mad r2.xyz, r0, r10.w, r2
mad r3.xyz, r1, r10.w, r3
#else
mad r2.xyz, r0, v1.z, r2
mad r3.xyz, r1, v1.z, r3
add r10.w, r10.w, -v1.z
; Bone 3.
mov a0.x, r11.w
dp4 r0.x, v0, c[a0.x + 30]
dp4 r0.y, v0, c[a0.x + 31]
dp4 r0.z, v0, c[a0.x + 32]
dp3 r1.x, v3, c[a0.x + 30]
dp3 r1.y, v3, c[a0.x + 31]
dp3 r1.z, v3, c[a0.x + 32]
mad r2.xyz, r0, r10.w, r2
mad r3.xyz, r1, r10.w, r3
#endif
#endif
#endif
; View-space position to the screen.
mov r2.w, c29.y
m4x4 oPos, r2, c0
mad oFog, -r2.z, c6.x, c6.y
; Lighting: the sun's diffuse term plus the SH ambient at the normal.
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
mov r3.w, c29.y
dp3 r4.x, r3, c7
max r4.x, r4.x, c29.z
dp4 r5.x, r3, c10
dp4 r5.y, r3, c11
dp4 r5.z, r3, c12
mad r5.xyz, c8, r4.x, r5
mul r6, c4, r5
mov r6.w, c4.w
#ifdef COL
mul r6, r6, v4
#endif
#ifdef COLTEX
mul r6, r6, v4
#endif
mad oD0.xyz, c5, c29.w, r6
mov oD0.w, r6.w
#ifdef TEX
mad oT0.x, v5.x, c13.x, c13.y
mad oT0.y, v5.y, c13.z, c13.w
#endif
#ifdef COLTEX
mad oT0.x, v5.x, c13.x, c13.y
mad oT0.y, v5.y, c13.z, c13.w
#endif
#ifdef TEX2
mad oT1.x, v6.x, c14.x, c14.y
mad oT1.y, v6.y, c14.z, c14.w
#endif
