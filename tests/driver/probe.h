// Control ids of the probe's dialog, shared by the probe and the tests that drive it.
#pragma once
#define ProbeDialogId 100
#define ProbeLabel 105
#define ProbeFolder 106
#define ProbeOverwrite 102
#define ProbeHelp 104
#define ProbeRun 113
// The dialog ends the probe with this code plus the check box's state when its question is answered OK.
#define ProbeUnzipCode 10
