; The combine pass's screen quad. Each set of coordinates is the quad's scaled by
; (x, z) and moved by (y, w) of its constant: c0 the scene (stage 0), c1 the noise
; (stage 1, tiled and drifting), c2 the glow (stage 2).
vs_1_1
dcl_position v0
dcl_texcoord0 v1
mov oPos, v0
mad oT0.xy, v1, c0.xz, c0.yw
mad oT1.xy, v1, c1.xz, c1.yw
mad oT2.xy, v1, c2.xz, c2.yw
