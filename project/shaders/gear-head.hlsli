// gear: thirteen flattened rings tumbling on wide orbits, their cells
// dissolving into drifting noise.
#define PI 3.141519
#define DIV 13.0

