vs_1_1
; The projected shadow at shader level 1: the shadow texture's projective
; coordinates into oT0 and the normalised height into oT1.x, from the world position.
;   c0..c3  world x view x projection    c4..c6  world    c7..c9  world x view
;   c10  fog    c11..c14  the columns of the projection    c15  height vector
;   c16  the diffuse colour
dcl_position v0
def c95, 1, 0, 0, 0
mul r5, v0.x, c0
mad r5, v0.y, c1, r5
mad r5, v0.z, c2, r5
add oPos, r5, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mov r0.w, c95.x
dp4 oT0.x, r0, c11
dp4 oT0.y, r0, c12
dp4 oT0.z, r0, c13
dp4 oT0.w, r0, c14
dp4 oT1.x, r0, c15
mov oT1.y, c95.y
dp4 r1.z, v0, c9
mad oFog, -r1.z, c10.x, c10.y
mov oD0, c16
