/*
 * Defines the worker pointer; null, its initial value, means no worker.
 */
#include "music/seek_lane.h"

SeekLane* seekLane = nullptr;
