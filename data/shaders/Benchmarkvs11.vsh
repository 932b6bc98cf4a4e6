; The benchmark's vertex-shader test: the torus through the view (rows in c0..c3) and
; the projection (rows in c4..c7), world identity; the colour is the normal, clamped
; at c8 (zero).
vs_1_1
dcl_position v0
dcl_normal v1
mul r0, v0.x, c0
mad r0, v0.y, c1, r0
mad r0, v0.z, c2, r0
add r0, r0, c3
mul r1, r0.x, c4
mad r1, r0.y, c5, r1
mad r1, r0.z, c6, r1
mad oPos, r0.w, c7, r1
max oD0, v1, c8
