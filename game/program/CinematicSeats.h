#pragma once
// The race cars as a cinematic scene's characters meet them: the characters
// that sit in a car's seats (placed at the seat each time the car is drawn,
// their racer's input kept for the scene), the boxes of the moving racing
// cars that a start-line character must not touch, and the characters' blob
// shadows after the world models of each view.

namespace NIS {
struct HeldVehicleBox;
}

// The racing cars (vehicle list 6) not held stopped that have a drawn body:
// each one's drawn position and its body model's box; how many were written.
int CinematicRacingCarBoxes(NIS::HeldVehicleBox* out, int capacity);

// Installs the three; the program entry calls it once, after the renderer
// and the cinematics are set up.
void InstallCinematicSeats();
