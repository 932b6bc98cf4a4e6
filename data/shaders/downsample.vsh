; The luminance down-sample's screen quad: position and texture coordinates through.
vs_1_1
dcl_position v0
dcl_texcoord0 v1
mov oPos, v0
mov oT0.xy, v1
