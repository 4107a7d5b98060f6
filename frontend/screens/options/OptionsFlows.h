#pragma once
// The flow-table rows and screen factories of the options screens: the
// options tree with its display-mode and terms screens, the controller
// remapping flow, the demonstration build's options page and the on-screen
// keyboard.
void InstallOptionsFlows();
