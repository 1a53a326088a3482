/*
 * Passes the token built in the constructor to HostCommand::execute unchanged.
 */
#include "src/Processing/Stop.h"

#include "src/Base/HostCommand.h"

void Stop::call() { HostCommand::execute(m_token, true, 10); }
