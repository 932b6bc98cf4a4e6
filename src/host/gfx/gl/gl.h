#pragma once
// The OpenGL 3.3 core entry points, linked directly from the system's libOpenGL.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
