#pragma once
// The game's achievement manager as the rest of the game asks for it:
// gameplay's achievement tracker, the data layer's career and photo
// commands and the garage all ask for an evaluation through their own
// service, and each reaches the one manager online play keeps. The manager
// itself is made with the process's online objects and evaluates at every
// login.

// The manager's online slots and the three services; once, by the entry.
void InstallOnlineAchievements();
// Asks the manager for an evaluation; false before it exists.
bool RequestOnlineAchievementStats();
