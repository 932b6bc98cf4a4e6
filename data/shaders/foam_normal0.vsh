vs_1_1
; One layer of the scrolling foam: the texture moved along v by the phase, the layer's
; alpha weighted by c11.x (the first layer 0.5 above the second).
;   c0..c3  world x view x projection    c4..c6  world x view    c7  fog
;   c8  the phase (x)    c11  the layer weight (x)
dcl_position v0
dcl_color v4
dcl_texcoord0 v5
def c95, 1, 0, 0.5, 0
mul r5, v0.x, c0
mad r5, v0.y, c1, r5
mad r5, v0.z, c2, r5
add oPos, r5, c3
dp4 r0.z, v0, c6
mad oFog, -r0.z, c7.x, c7.y
mov oT0.x, v5.x
add oT0.y, v5.y, c8.x
add r1.x, c11.x, c95.z
mov oD0.xyz, v4
mul oD0.w, v4.w, r1.x
