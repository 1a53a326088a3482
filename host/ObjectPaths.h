// Objects of the project tree as a script names them: by a path of names from
// the root ("Scans/Seq 1"; a leading '/' is allowed), or by a name alone (the
// one object of that name anywhere in the tree). A name is an object's
// display name or its own name.
#pragma once

#include "TamLib/Object.h"

#include <string>

namespace KyrHost {

// Null, with the reason in `why`, when the path names no object or a name alone names several.
Tamv6m2p4i30t0::Object* findObjectByPath(Tamv6m2p4i30t0::Object& root, const std::string& path, std::string& why);

// The path of names from the root (the root itself: "/").
std::string objectPath(const Tamv6m2p4i30t0::Object& object);

} // namespace KyrHost
