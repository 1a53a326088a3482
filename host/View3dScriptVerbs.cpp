/*
 * Runs the script's view verbs on the active 3-D view. The check functions parse the words and
 * drop the values; the verb functions parse them again with the same helpers, so one set of rules
 * decides what is accepted and what is run. Each verb first gets its view from activeView, which
 * has already refused the line when it gives null.
 */
#include "View3dScriptVerbs.h"

#include "CloudPicture.h"
#include "CommandScript.h"
#include "ScriptSession.h"

#include "Tam3d/Base3dViewer.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

double number(const ScriptWord& word)
{
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(word.text, &used);
    } catch (const std::exception&) {
        // Text such as abc and values beyond double such as 1e999 both throw in stod and end in
        // the one message below.
        used = 0;
    }
    // The whole word must be used up: 1.5m stops after 3 of 4 characters and is refused. stod
    // accepts nan and inf, so they need the isfinite test.
    if (used == 0 || used != word.text.size() || !std::isfinite(value))
        throw std::runtime_error("'" + word.text + "' is no number");
    return value;
}

int wholeNumber(const ScriptWord& word)
{
    const double value = number(word);
    // The limit is tested before the cast because converting a double outside the range of int is
    // undefined. 3.0 and 1e3 pass as 3 and 1000; negative numbers pass too and are left to the
    // pick.
    if (value != std::floor(value) || std::abs(value) > 1e6) throw std::runtime_error("'" + word.text + "' is no pixel number");
    return static_cast<int>(value);
}

std::string triple(const Vec3d<double>& v)
{
    // snprintf cuts the text at 95 characters, so huge coordinates come out shortened instead of
    // running past the buffer.
    char text[96];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f", v.x, v.y, v.z);
    return text;
}

// The active 3-D view, else null after refusing the line.
Tam::Base3dViewer* activeView(ScriptSession& session, const ScriptCommand& line)
{
    auto* view = dynamic_cast<Tam::Base3dViewer*>(session.context().getActiveViewer());
    if (!view) session.refuse(line, "no 3-D view is active (open-view opens one)");
    return view;
}

bool refusePick(ScriptSession& session, const ScriptCommand& line, const Tam::Base3dViewer& view, const std::string& what)
{
    // Asked after the pick has failed: without an active tool that is the reason given, otherwise
    // the caller's own.
    if (view.getTopInputMode() < 0)
        return session.refuse(line, "no view tool is active to take the pick (press a tool's button first)");
    return session.refuse(line, what);
}

} // namespace

void checkViewNumbers(const std::vector<ScriptWord>& args)
{
    for (const ScriptWord& word : args) number(word);
}

void checkViewPixel(const std::vector<ScriptWord>& args)
{
    for (const ScriptWord& word : args) wholeNumber(word);
}

bool pickInView(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Base3dViewer* view = activeView(session, line);
    if (!view) return false;
    // The words are indexed without a count test, so the verb's table entry must demand at least
    // three.
    const Vec3d<double> point{number(line.args[0]), number(line.args[1]), number(line.args[2])};
    // Printed before the pick is tried, so the line appears for a refused pick as well.
    session.out() << "Picked " << triple(point) << '\n';
    if (!view->pickPoint(point)) return refusePick(session, line, *view, "the point " + triple(point) + " is not in the view's picture");
    session.pump();
    return true;
}

bool pickPixelInView(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Base3dViewer* view = activeView(session, line);
    if (!view) return false;
    const int u = wholeNumber(line.args[0]), v = wholeNumber(line.args[1]);
    const std::string pixel = "(" + std::to_string(u) + ", " + std::to_string(v) + ")";
    session.out() << "Picked pixel " << pixel << '\n';
    if (!view->pickPixel(u, v)) return refusePick(session, line, *view, "the view shows nothing at pixel " + pixel);
    session.pump();
    return true;
}

bool orbitView(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Base3dViewer* view = activeView(session, line);
    if (!view) return false;
    const SmartPtr<Tam::Camera> camera = view->getOglViewer()->getCamera();
    {
        const Tam::AllocCamera lock(camera.get());
        // The script gives degrees and orbit() gets radians: 90 becomes about 1.5708.
        camera->orbit(number(line.args[0]) * M_PI / 180.0, number(line.args[1]) * M_PI / 180.0);
        camera->setChanged();
    }
    // The lock has ended with the block above when the new camera state is read and printed.
    return printViewCamera(session, line);
}

bool printViewCamera(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Base3dViewer* view = activeView(session, line);
    if (!view) return false;
    const Tam::Camera::State s = view->getOglViewer()->getCamera()->state();
    session.out() << "Camera: " << (s.orthographic ? "orthographic" : "perspective") << ", position "
                  << triple(s.position) << ", direction " << triple(s.direction) << ", up " << triple(s.up)
                  << ", rotation point " << triple(s.rotationPoint) << '\n';
    return true;
}

bool writeActiveViewPicture(ScriptSession& session, const ScriptCommand& line)
{
    Tam::Base3dViewer* view = activeView(session, line);
    if (!view) return false;
    if (!writeViewPicture(*view->getOglViewer(), line.args[0].text))
        return session.refuse(line, "the view's picture cannot be written to " + line.args[0].text);
    session.out() << "View picture written to " << line.args[0].text << '\n';
    return true;
}

} // namespace KyrHost
