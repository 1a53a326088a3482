/*
 * Both calls log a line and fail, so a caller sees neither a prepared reconstructor nor a changed
 * scale.
 */
#include "devices/VgOrvandineReconstruction.h"

#include "plugin/VgLogging.h"

bool VgOrvandineNoReconstruction::preparation()
{
    KYR_LOG(1, L"Laser-dot reconstruction is not available yet.");
    return false;
}

bool VgOrvandineNoReconstruction::setWavelengthScale(double)
{
    KYR_LOG(1000, L"Laser-dot reconstruction is not available yet.");
    return false;
}
