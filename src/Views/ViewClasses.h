// The plug-in's dialog and viewer classes, each with a header of its own,
// gathered for the library's class registry.
#pragma once

#include "src/Views/CalibrationDialogs.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/DlgVirtualScansCreation.h"
#include "src/Views/PropertyContainer.h"

#include "TamLib/ViewBases.h"
