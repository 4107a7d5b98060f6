#pragma once
// Two-dimensional gradient noise (the surface bumps cars feel).

// Gradient noise at (x, z) over a fixed 256-entry permutation table with the
// fade 6t⁵ − 15t⁴ + 10t³. It is 0 at every integer lattice point, continuous,
// and lies within [−1, 1]. The table and gradients are fixed: changing them
// changes how every road surface feels.
float GradientNoise2D(float x, float z);
