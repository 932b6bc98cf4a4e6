; The speed blur's tunnel: positions whose screen coordinates are x / z and y / z,
; the diffuse colour (its alpha fades the tunnel) and four coordinate sets: three
; zoomed samples of the frame copy and the streak texture.
vs_1_1
def c0, 0.5, 0, 0, 1
dcl_position v0
dcl_color0 v1
dcl_texcoord0 v2
dcl_texcoord1 v3
dcl_texcoord2 v4
dcl_texcoord3 v5
mov oPos.xy, v0
mul oPos.z, v0.z, c0.x
mov oPos.w, v0.z
mov oD0, v1
mov oT0.xy, v2
mov oT1.xy, v3
mov oT2.xy, v4
mov oT3, v5
