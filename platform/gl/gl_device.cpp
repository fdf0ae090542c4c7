// OpenGL 4.5 backend of the graphics seam.
