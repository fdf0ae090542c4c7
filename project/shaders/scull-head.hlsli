// scull: a skull sculpted from a tube of radius 6, pinched at both ends,
// raised and hollowed by mirrored spherical bumps and eroded by noise.
#define PI 3.141519
#define DIV 1.0

