/*
 * Translates between objects of the project tree and the text paths that scripts use.
 * findObjectByPath either searches the whole tree for a lone name or walks a path part by part
 * from the root, and objectPath climbs from an object back up. Both directions treat objects held
 * only in fields as a further level below their holder, reached by name or by place. Ambiguity is
 * carried as a match count next to the pointer, so the count has to be looked at before the
 * pointer is used.
 */
#include "ObjectPaths.h"

#include <algorithm>
#include <vector>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

namespace {

bool isNamed(const Tam::Object& object, const std::string& name)
{
    return object.getDisplayName().stringAnsi() == name || object.getName().stringAnsi() == name;
}

// One leading '/' is skipped, so "/Scans/Seq 1" and "Scans/Seq 1" both give "Scans" and "Seq 1". A
// doubled or trailing '/' yields an empty part: "Scans/" gives "Scans" and "".
std::vector<std::string> pathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Counts every match but returns the first, so a non-null result is unique only when `matches` is
// 1.
Tam::Object* childNamed(const Tam::Object& parent, const std::string& name, int& matches)
{
    Tam::Object* found = nullptr;
    matches = 0;
    for (const auto& child : parent.children())
        if (isNamed(*child, name) && ++matches == 1) found = child.get();
    return found;
}

// The objects an object holds as fields and not as children of the tree (a
// sequence's frames in its frames folder), in field order.
std::vector<Tam::Object*> fieldObjects(const Tam::Object& holder)
{
    std::vector<Tam::Object*> held;
    const auto children = holder.children();
    for (const auto& field : holder.fields()) {
        auto* object = dynamic_cast<Tam::Object*>(field.container.get());
        if (!object) continue;
        // A field may also refer to an object that is a child; it is left out here so that it
        // takes no place number.
        const bool isChild = std::any_of(children.begin(), children.end(), [&](const auto& c) { return c.get() == object; });
        if (!isChild) held.push_back(object);
    }
    return held;
}

// A whole number from 1 on, else 0.
std::size_t position(const std::string& part)
{
    // At most nine digits are accepted, so the largest value is 999999999 and std::stoul cannot
    // overflow. "0" also ends as 0, which callers read as "no position".
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<std::size_t>(std::stoul(part));
}

// A child by name; else a held object by name, or by its place (1 the first).
Tam::Object* partOf(const Tam::Object& at, const std::string& part, int& matches)
{
    Tam::Object* found = childNamed(at, part, matches);
    if (found || matches > 1) return found;
    const std::vector<Tam::Object*> held = fieldObjects(at);
    // `matches` is still 0 here, so the count now covers held objects alone.
    for (Tam::Object* object : held)
        if (isNamed(*object, part) && ++matches == 1) found = object;
    if (found || matches > 1) return found;
    // A number is tried as a place only after no name matched. With three held objects "3" gives
    // held[2], and "4" gives null.
    const std::size_t n = position(part);
    return n >= 1 && n <= held.size() ? held[n - 1] : nullptr;
}

// How a held object is named below its holder: its name when that names it
// alone, else its place (1 the first); empty when not held.
std::string heldName(const Tam::Object& holder, const Tam::Object& object)
{
    const std::vector<Tam::Object*> held = fieldObjects(holder);
    const auto it = std::find(held.begin(), held.end(), &object);
    if (it == held.end()) return {};
    const std::string name = object.getDisplayName().stringAnsi();
    // Counts with isNamed, as partOf does, so another object whose own name equals this display
    // name also makes it ambiguous.
    const auto sameName = std::count_if(held.begin(), held.end(), [&](const Tam::Object* o) { return isNamed(*o, name); });
    // A name that reads as a number, such as "2", is replaced by the object's place, since a
    // number in a path can mean a place.
    return !name.empty() && !position(name) && sameName == 1 ? name : std::to_string(it - held.begin() + 1);
}

} // namespace

Tam::Object* findObjectByPath(Tam::Object& root, const std::string& path, std::string& why)
{
    if (path.empty()) {
        why = "an empty path names no object";
        return nullptr;
    }
    if (path == "/") return &root;
    // Any '/' makes it a path from the root: "Seq 1" is looked for in the whole tree, "/Seq 1"
    // only directly below the root.
    const bool fromRoot = path.front() == '/' || path.find('/') != std::string::npos;
    if (!fromRoot) {
        std::vector<Tam::Object*> named;
        root.classTypeVisitor(
            [&](Tam::Object& o) {
                if (isNamed(o, path)) named.push_back(&o);
                return true;
            },
            nullptr, false);
        if (named.size() == 1) return named.front();
        why = named.empty() ? "no object of the project is named \"" + path + "\""
                            : std::to_string(named.size()) + " objects are named \"" + path + "\" (" +
                                  objectPath(*named[0]) + ", " + objectPath(*named[1]) + (named.size() > 2 ? " ..." : "") +
                                  "); give the path from the root";
        return nullptr;
    }
    Tam::Object* at = &root;
    std::string walked;
    for (const std::string& part : pathParts(path)) {
        int matches = 0;
        // An empty part never reaches partOf, so it cannot match an object without a name; it ends
        // as "holds no object".
        Tam::Object* next = part.empty() ? nullptr : partOf(*at, part, matches);
        // Tested before `next`, because partOf returns the first of several matches rather than
        // null.
        if (matches > 1) {
            why = std::to_string(matches) + " objects below " + (walked.empty() ? "the root" : walked) + " are named \"" +
                  part + "\"";
            return nullptr;
        }
        if (!next) {
            why = "the project has no \"" + path + "\": " + (walked.empty() ? "the root" : "\"" + walked + "\"") +
                  " holds no object named \"" + part + "\"";
            return nullptr;
        }
        walked += (walked.empty() ? "" : "/") + part;
        at = next;
    }
    return at;
}

std::string objectPath(const Tam::Object& object)
{
    std::string path;
    for (const Tam::Object* o = &object; o;) {
        // The owner matters only for an object without a parent; one in the tree is named by its
        // display name and climbs through getParent.
        const Tam::Object* holder = o->getParent() ? nullptr : dynamic_cast<const Tam::Object*>(o->getOwner());
        const std::string held = holder ? heldName(*holder, *o) : std::string();
        // Neither a child nor held: this is the top, which adds no name, so the root itself ends
        // with an empty path and returns "/".
        if (!o->getParent() && held.empty()) break;
        path = (held.empty() ? o->getDisplayName().stringAnsi() : held) + (path.empty() ? "" : "/" + path);
        o = held.empty() ? o->getParent() : holder;
    }
    return path.empty() ? "/" : path;
}

} // namespace KyrHost
