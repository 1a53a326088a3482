// The host's interactive scan-placement mode (easy registration): whether it
// is active. The host's two views of the mode ("Quarn:EasyRegistrationView",
// "Quarn:EndEasyRegistrationView") switch it. Any thread.
#pragma once

namespace Tamv6m2p4i30t0 {

class EasyRegistration {
public:
    static bool isEasyRegActivated();
    static void setEasyRegActivated(bool active);
};

} // namespace Tamv6m2p4i30t0
