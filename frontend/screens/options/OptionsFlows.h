#pragma once
// The flow-table rows and screen factories of the options screens: the
// options tree with its display-mode and terms screens, the controller
// remapping flow, the demonstration build's options page, the on-screen
// keyboard, and the hub map's marker shop and career overview.
void InstallOptionsFlows();
