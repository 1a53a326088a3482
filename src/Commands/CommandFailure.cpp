/*
 * Builds the failure text once, hands it to the log, the progress channel and the model root, and
 * returns the caller's result unchanged.
 */
#include "src/Commands/CommandFailure.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"

#include "TamLib/ExceptionBase.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

using Vek_1_1::String;

int reportCommandFailure(const String& token, const String& why, int code, int result)
{
    const String text = token + String(L": ") + why;
    KYR_LOG(1, L"%s", text.c_str());
    postProgressMessage(L"error:", L"%s", text.c_str());
    // Without a root the log line and the progress message have still gone out.
    if (Tamv6m2p4i30t0::RootObject* root = Tamv6m2p4i30t0::Models::instance().theRoot(-1)) {
        Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ExceptionBase> error(new Tamv6m2p4i30t0::ExceptionBase(code));
        error->setInfo(text);
        root->addException(error);
    }
    return result;
}
