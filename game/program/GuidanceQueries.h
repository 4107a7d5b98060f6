#pragma once
// What the route guidance's arrow asks of the cinematics and the front end,
// answered from the process's cinematic and the live options.
class GuidanceArrowQueries;

GuidanceArrowQueries& ProgramGuidanceQueries();
// Installs them; the program entry calls it once.
void InstallGuidanceQueries();
