vs_1_1
; Shadow casters with palette skinning of one to four weights (PALSKINNED1..4): the
; normalised height (the view-space position against the height vector) into oT0.x,
; no vertex alpha.
;   c0..c3  projection    c4  height vector    c10..  palette, 3 registers per bone
dcl_position v0
dcl_blendweight v1
dcl_blendindices v2
def c9, 765.01, 1, 0, 0
mul r11, v2.zyxw, c9.x
mov r10.w, c9.y
mov a0.x, r11.x
dp4 r0.x, v0, c[a0.x + 10]
dp4 r0.y, v0, c[a0.x + 11]
dp4 r0.z, v0, c[a0.x + 12]
#ifdef PALSKINNED1
mov r2.xyz, r0
#else
mul r2.xyz, r0, v1.x
add r10.w, r10.w, -v1.x
mov a0.x, r11.y
dp4 r0.x, v0, c[a0.x + 10]
dp4 r0.y, v0, c[a0.x + 11]
dp4 r0.z, v0, c[a0.x + 12]
#ifdef PALSKINNED2
mad r2.xyz, r0, r10.w, r2
#else
mad r2.xyz, r0, v1.y, r2
add r10.w, r10.w, -v1.y
mov a0.x, r11.z
dp4 r0.x, v0, c[a0.x + 10]
dp4 r0.y, v0, c[a0.x + 11]
dp4 r0.z, v0, c[a0.x + 12]
#ifdef PALSKINNED3
mad r2.xyz, r0, r10.w, r2
#else
mad r2.xyz, r0, v1.z, r2
add r10.w, r10.w, -v1.z
mov a0.x, r11.w
dp4 r0.x, v0, c[a0.x + 10]
dp4 r0.y, v0, c[a0.x + 11]
dp4 r0.z, v0, c[a0.x + 12]
mad r2.xyz, r0, r10.w, r2
#endif
#endif
#endif
mov r2.w, c9.y
mul r5, r2.x, c0
mad r5, r2.y, c1, r5
mad r5, r2.z, c2, r5
add oPos, r5, c3
dp4 oT0.x, r2, c4
mov oT0.y, c9.z
mov oD0, c9.z
