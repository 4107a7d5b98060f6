#pragma once
// The race cars as a cinematic scene's characters meet them: the characters
// that sit in a car's seats (placed at the seat each time the car is drawn,
// their racer's input kept for the scene), the boxes of the moving racing
// cars that a start-line character must not touch, and the characters' blob
// shadows after the world models of each view.

// Installs the three; the program entry calls it once, after the renderer
// and the cinematics are set up.
void InstallCinematicSeats();
