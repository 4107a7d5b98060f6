/*
 * Creates the front end's single movie lock on first use.
 */
#include "frontend/engine/framework/FENames.h"

#include "core/Mutex.h"

Mutex& FEMovieLock() {
    static Mutex lock;
    return lock;
}
