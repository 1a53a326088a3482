#include "ObjectPaths.h"

#include <vector>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

namespace {

bool isNamed(const Tam::Object& object, const std::string& name)
{
    return object.getDisplayName().stringAnsi() == name || object.getName().stringAnsi() == name;
}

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

Tam::Object* childNamed(const Tam::Object& parent, const std::string& name, int& matches)
{
    Tam::Object* found = nullptr;
    matches = 0;
    for (const auto& child : parent.children())
        if (isNamed(*child, name) && ++matches == 1) found = child.get();
    return found;
}

} // namespace

Tam::Object* findObjectByPath(Tam::Object& root, const std::string& path, std::string& why)
{
    if (path.empty()) {
        why = "an empty path names no object";
        return nullptr;
    }
    if (path == "/") return &root;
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
        Tam::Object* next = part.empty() ? nullptr : childNamed(*at, part, matches);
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
    for (const Tam::Object* o = &object; o && o->getParent(); o = o->getParent())
        path = o->getDisplayName().stringAnsi() + (path.empty() ? "" : "/" + path);
    return path.empty() ? "/" : path;
}

} // namespace KyrHost
