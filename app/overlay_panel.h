// The authoring overlay's content, drawn with Dear ImGui inside a frame of
// the overlay's host (app/overlay.h: it makes the ImGui context, feeds the
// window's input, and calls a build function for every drawn frame).
//
// Along the bottom of the window: the status line (time, frame, the
// music's share of the frame budget, the frame time, paused, the loop);
// then the timeline strip, one lane for the scene blocks over their frame
// windows, one per channel with its patterns over the blocks they sound in
// (with M and S to mute and solo it), one for the camera keys; the loop's
// frames shaded and the current moment as a line. A click on the strip
// goes to that moment, a drag loops the frames dragged over, a right-click
// ends the loop. Over the picture: the last error, until the next good
// save. F1: a window with the keys and what the mouse does.
//
// The build only asks (OverlayPanel::requests); the player carries the
// requests out after the frame (playerApplyOverlayRequests).
#pragma once
#include "app/overlay_model.h"

// ImGui calls for one frame of the panel: between the host's NewFrame and
// Render.
void buildOverlayPanel(OverlayPanel& panel);

// The authoring player's build: the player's panel brought up to date
// (playerRefreshOverlay), then built. The host calls this for every drawn
// frame.
void buildPlayerOverlay();
