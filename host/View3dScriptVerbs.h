// The script's verbs of the 3-D view (one entry each in ScriptVerbs.cpp):
// what a user's hand and eyes do in the active 3-D view.
//   pick X Y Z          picks that point of the shown object (model-root metres) for the active tool
//   pick-pixel U V      picks what pixel (U from the left, V from the top) shows, for the active tool
//   orbit YAW PITCH     turns the camera about its rotation point (degrees; pitch > 0 looks further down)
//   camera              prints the camera: projection, position, direction, up, rotation point
//   view-picture PATH   writes the view's picture (PNG) as the user sees it
// Each refuses its line when no 3-D view is active; a pick also when no tool
// takes picks or nothing is there to pick.
#pragma once

#include "ScriptWords.h"

#include <vector>

namespace KyrHost {

class ScriptSession;
struct ScriptCommand;

// Throw std::runtime_error unless every word is a finite number / a whole number.
void checkViewNumbers(const std::vector<ScriptWord>& args);
void checkViewPixel(const std::vector<ScriptWord>& args);

bool pickInView(ScriptSession& session, const ScriptCommand& line);
bool pickPixelInView(ScriptSession& session, const ScriptCommand& line);
bool orbitView(ScriptSession& session, const ScriptCommand& line);
bool printViewCamera(ScriptSession& session, const ScriptCommand& line);
bool writeActiveViewPicture(ScriptSession& session, const ScriptCommand& line);

} // namespace KyrHost
