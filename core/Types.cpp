// Compiles the basic layout checks once into the core library.
#include "core/Types.h"
