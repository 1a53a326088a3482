/*
 * Turns the option container into recording settings and passes them to the KyrQvr constructor;
 * settingsFrom() is static because it runs before the base object exists.
 */
#include "src/Devices/VgOrvandinePersistency.h"

#include "src/Base/OptionAccess.h"

using Vek_1_1::String;

KyrQvr::Settings VgOrvandinePersistency::settingsFrom(Tamv6m2p4i30t0::AttrContainer* options)
{
    Settings s;
    s.maxChannels = 10;
    s.format = ".TJG";
    // Without options, only the two values above differ from a default Settings.
    if (!options)
        return s;
    Tamv6m2p4i30t0::AttrContainer& o = *options;
    s.playSnapshotsOnly = getOptionValue<bool>(o, L"PlaySnapshotsOnly");
    s.repeatFile = getOptionValue<bool>(o, L"RepeatFile");
    s.invert = getOptionValue<bool>(o, L"InvertQVR");
    s.jpegQuality = getOptionValue<int>(o, L"OrvandineJpegQ");
    s.guessSize = getOptionValue<bool>(o, L"OrvandineGuessSize");
    // Replaces the ".TJG" set above, which therefore lasts only when options is null.
    s.format = getOptionValue<String>(o, L"OrvandineFormat").stringAnsi();
    s.compress = getOptionValue<String>(o, L"OrvandineCompress").stringAnsi();
    return s;
}

VgOrvandinePersistency::VgOrvandinePersistency(const Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer>& options)
    : KyrQvr(settingsFrom(options.get()))
{
}
