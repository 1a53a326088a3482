// Marker detection behind the loop closing's refresh interface; installed
// by ServiceBindings.cpp.
#pragma once

#include "src/Tracking/RegistrationRefresh.h"

const Kyr::RegistrationRefresh& registrationRefresh();
