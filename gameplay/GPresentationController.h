#pragma once
// The presentation controller: switches the world's scenery groups to the
// set the current race or hub needs and, for a full reset, sets the world's
// props and routes back for a restart.
class GPresentationController {
public:
    // With `full`, the props and routes are reset too.
    static void Reset(bool full);
};
