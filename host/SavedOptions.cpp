/*
 * Compares the options held in memory with their two stores as text, through each attribute's
 * string form, and reports just the first difference found. The registry check goes from the
 * stored values to the options, the file check from the options to the stored values, so each
 * notices a different kind of absence.
 */
#include "SavedOptions.h"

#include "KyrFile/KyrFile.h"
#include "TamBase/RegKeys.h"
#include "TamLib/AttrBlock.h"
#include "TamLib/AttrContainer.h"
#include "TamLib/HostValues.h"
#include "TamLib/IOMessages.h"

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {
// The plug-in's registry key (its options below the current user).
const wchar_t* const kOptionsKey = L"Software\\Tarq\\Kyr\\Options";

std::string differs(const String& name, const String& stored, const String& held)
{
    return name.stringAnsi() + " is stored as '" + stored.stringAnsi() + "' but the plug-in holds '" +
           held.stringAnsi() + "'";
}
} // namespace

// An option without a stored value is not reported; an empty store is.
std::string registryMismatch(const Tam::AttrContainer& options)
{
    const auto stored = Tam::RegKeys(String(kOptionsKey), Tam::RegKeys::HKCU, true).values();
    const std::string where = " in the registry " + Tam::RegKeys::storeFile().string();
    if (stored.empty()) return "no options" + where;
    for (const auto& [name, value] : stored) {
        const Tam::Attribute* own = options.findAttribute(name);
        if (!own) return name.stringAnsi() + where + " is not an option of the plug-in";
        if (own->getValueAsString() != value) return differs(name, value, own->getValueAsString()) + where;
    }
    return {};
}

// Entries found only in the file go unnoticed, because the walk follows the held options.
std::string settingsFileMismatch(const Tam::AttrContainer& options, const std::string& path)
{
    const Vek_1_1::SmartPtr<Tam::AttrBlock> block(new Tam::AttrBlock(L"Options"));
    std::string message;
    if (KyrFile::read(*block, String(path), &message) != Tam::IOMessages::Ok) return message;
    std::string mismatch;
    options.attributeVisitor([&](Tam::Attribute& own) {
        // True moves on to the next option without looking for this one in the file.
        if (own.hasFlag(Tam::AttrFlag::Transient)) return true;
        const Tam::Attribute* read = block->findAttribute(own.name());
        if (!read)
            mismatch = own.name().stringAnsi() + " is missing";
        else if (read->getValueAsString() != own.getValueAsString())
            mismatch = differs(own.name(), read->getValueAsString(), own.getValueAsString());
        // Turns false at the first mismatch, so that the visit can end with that text kept.
        return mismatch.empty();
    });
    return mismatch.empty() ? mismatch : mismatch + " in the settings file " + path;
}

} // namespace KyrHost
