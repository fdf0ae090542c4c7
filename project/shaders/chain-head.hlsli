// chain: 1,427 links on loops of 200, pushed sideways by the music,
// jumping every 60 frames and breathing.
#define PI 3.141519
#define DIV 1427.0

