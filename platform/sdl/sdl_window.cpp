// SDL2 window, input and audio backends.
