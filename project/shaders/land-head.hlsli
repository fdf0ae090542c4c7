// land: a disc of noise rippling with the music; older scope values sit
// further from the centre, so the sound spreads out in rings.
#define PI 3.141519
#define DIV 1.0
#define HEIGHT 2.0

