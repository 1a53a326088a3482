// The processing subsystem's scan creators as the tracking program's
// snapshot creators; installed by ServiceBindings.cpp.
#pragma once

#include "src/Tracking/SnapshotCreators.h"

const Kyr::Programs::SnapshotCreators& snapshotCreators();
