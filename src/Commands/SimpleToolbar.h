// Brings back the plug-in's simple toolbar (when the user-interface state
// exists): the toolbar is set up again by the interface style, which
// refreshes its images (recording, processing, device) and labels.
#pragma once

void switchToSimpleToolbar();
