vs_1_1
; A texture modulated by the vertex colour, unlit.
;   c0..c3  world x view x projection    c4..c6  world x view
;   c13     texture transform (scaleU, offsetU, scaleV, offsetV)    c17  fog
dcl_position v0
dcl_color v4
dcl_texcoord0 v5
mul r5, v0.x, c0
mad r5, v0.y, c1, r5
mad r5, v0.z, c2, r5
add oPos, r5, c3
dp4 r0.z, v0, c6
mad oFog, -r0.z, c17.x, c17.y
mov oD0, v4
mad oT0.x, v5.x, c13.x, c13.y
mad oT0.y, v5.y, c13.z, c13.w
