// land2: the rippling noise disc of "land", taller, not lowered, stretched
// in x only and not brightened.
#define PI 3.141519
#define DIV 1.0
#define HEIGHT 12.0

