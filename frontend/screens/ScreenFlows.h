#pragma once
// Fills the root's flow table and the screen factory's rows with the shell,
// career and race flows and screens of this library. Once, from the program
// entry (and from tests); calling it again changes nothing.
void InstallScreenFlows();
