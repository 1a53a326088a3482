// The first functor of every worker thread: turns OpenCV's OpenCL use off
// for the thread that runs it.
#pragma once

#include "TamLib/GenericFunctor.h"

class ConfigureKyrFunctorThread : public Tamv6m2p4i30t0::GenericFunctor {
public:
    void call() override;
    // True on a thread that has run one.
    static bool isConfigured();
};
