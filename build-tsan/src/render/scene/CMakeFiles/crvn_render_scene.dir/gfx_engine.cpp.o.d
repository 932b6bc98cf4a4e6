src/render/scene/CMakeFiles/crvn_render_scene.dir/gfx_engine.cpp.o: \
 /work/wt/i21/src/render/scene/gfx_engine.cpp /usr/include/stdc-predef.h \
 /work/wt/i21/src/render/scene/gfx_engine.h
