#pragma once
// The garage's flow row and its answers from the online layer (telemetry
// rows); once, from the program entry.
void InstallGarage();
