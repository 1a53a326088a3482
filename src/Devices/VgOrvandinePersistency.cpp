#include "src/Devices/VgOrvandinePersistency.h"

#include "src/Base/AttrAccess.h"

using Vek_1_1::String;

KyrQvr::Settings VgOrvandinePersistency::settingsFrom(Tamv6m2p4i30t0::AttrContainer* options)
{
    Settings s;
    s.maxChannels = 10;
    s.format = ".TJG";
    if (!options)
        return s;
    Tamv6m2p4i30t0::AttrContainer& o = *options;
    s.playSnapshotsOnly = getOptionValue<bool>(o, String(L"PlaySnapshotsOnly"), false);
    s.repeatFile = getOptionValue<bool>(o, String(L"RepeatFile"), false);
    s.invert = getOptionValue<bool>(o, String(L"InvertQVR"), false);
    s.jpegQuality = getOptionValue<int>(o, String(L"OrvandineJpegQ"), 90);
    s.guessSize = getOptionValue<bool>(o, String(L"OrvandineGuessSize"), false);
    s.format = getOptionValue<String>(o, String(L"OrvandineFormat"), String(L".TJG")).stringAnsi();
    s.compress = getOptionValue<String>(o, String(L"OrvandineCompress"), String(L"1R")).stringAnsi();
    return s;
}

VgOrvandinePersistency::VgOrvandinePersistency(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>& options)
    : KyrQvr(settingsFrom(options.get()))
{
}
