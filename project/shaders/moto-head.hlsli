// moto: a motorbike of seven parts (two wheels, frame, handlebar, fork,
// tank, engine) that assembles from particles and dissolves again.
#define PI 3.141519
#define DIV 7.0

