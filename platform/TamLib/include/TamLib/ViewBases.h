// Bases of the host's dialogs, viewers and property pages with their class
// records, so that classes derived from them can be known and created by name.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/DlgBase.h"
#include "TamLib/PropBase.h"
