// Objects of the project tree as a script names them: by a path of names from
// the root ("Scans/Seq 1"; a leading '/' is allowed), or by a name alone (the
// one object of that name anywhere in the tree). A name is an object's
// display name or its own name. What an object holds outside the tree (a
// sequence's frames, in its frames folder) is named by its place, 1 the first:
// "Scans/Seq 1/Frames/3" is the third frame of "Seq 1".
#pragma once

#include "TamLib/Object.h"

#include <string>

namespace KyrHost {

// Null, with the reason in `why`, when the path names no object or a name alone names several.
Tamv6m2p4i30t0::Object* findObjectByPath(Tamv6m2p4i30t0::Object& root, const std::string& path, std::string& why);

// The path of names from the root (the root itself: "/").
std::string objectPath(const Tamv6m2p4i30t0::Object& object);

} // namespace KyrHost
