vs_1_1
// Shadow tile map: the quads come in map coordinates, which are clip space.
dcl_position v0
mov oPos, v0
