; Four taps around each texel for the glow's blur and quarter-size down-sample.
; Input: the screen quad (position in clip space, texture coordinates 0..1).
; c0..c3: the taps' offsets in texture units (x, y).
vs_1_1
dcl_position v0
dcl_texcoord0 v1
mov oPos, v0
add oT0.xy, v1, c0
add oT1.xy, v1, c1
add oT2.xy, v1, c2
add oT3.xy, v1, c3
