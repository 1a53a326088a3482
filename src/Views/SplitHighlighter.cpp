/*
 * Paints point sets in a highlight colour and gives them their earlier look back. apply and
 * paintSequence turn model objects into display nodes and pass them to applyNodes, which compares
 * the named nodes with m_saved; resetting is the same step with no node named. m_saved is keyed by
 * raw pointers, so a restore asks the root which nodes are still in the tree before it touches
 * one.
 */
#include "src/Views/SplitHighlighter.h"

#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/Line.h"

#include <mutex>
#include <unordered_set>

namespace Tam = Tamv6m2p4i30t0;
using Tam::_3PointSet;
using Vek_1_1::SmartPtr;

namespace {
bool operator!=(const ByteColour& a, const ByteColour& b) { return !(a == b); }
} // namespace

Tam::_3Material* materialOf(const Tam::_3Object& node)
{
    Tam::_3GeoContainer* data = node.data();
    Tam::_3Appearance* appearance = data ? data->getAppearance() : nullptr;
    return appearance ? appearance->getMaterial() : nullptr;
}

Vek_1_1::Vec3d<float> unitColour(const ByteColour& c)
{
    return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f};
}

SplitHighlighter::SplitHighlighter(const ByteColour& colour, float sizeFactor, SmartPtr<Tam::OglViewer> viewer)
    : m_viewer(std::move(viewer)), m_colour(colour), m_sizeFactor(sizeFactor)
{
}

SplitHighlighter::~SplitHighlighter() { SplitHighlighter::reset(); }

void SplitHighlighter::apply(const std::vector<SmartPtr<Tam::Object>>& objects, const ByteColour& colour)
{
    if (!m_viewer || !m_viewer->getRoot()) return;
    Tam::_3Root& root = *m_viewer->getRoot();
    // applyNodes takes this lock again on the same thread, so displayLock() has to allow nesting.
    const std::unique_lock lock(root.displayLock());
    std::vector<_3PointSet*> nodes;
    for (const SmartPtr<Tam::Object>& object : objects)
        if (auto* set = dynamic_cast<_3PointSet*>(root.lookupMatchToObject(object.get()))) nodes.push_back(set);
    applyNodes(nodes, colour);
}

void SplitHighlighter::reset() { applyNodes({}, m_colour); }

// With A and B held, a call naming B and C starts with stale = {A, B}. B is struck off and stays
// painted, C is saved and painted, and A is left over and gets its look back.
void SplitHighlighter::applyNodes(const std::vector<_3PointSet*>& nodes, const ByteColour& colour)
{
    if (m_saved.empty() && nodes.empty()) return;
    Tam::_3Root* root = m_viewer ? m_viewer->getRoot() : nullptr;
    if (!root) return;
    const std::unique_lock lock(root->displayLock());
    std::unordered_set<const Tam::_3Object*> stale;
    for (const auto& [set, look] : m_saved) stale.insert(set);
    const bool changed = colour != m_colour;
    if (changed) m_colour = colour;
    for (_3PointSet* set : nodes) {
        if (stale.erase(set)) {
            // The saved look is left alone: saving again here would record the highlight as the
            // original look.
            if (changed) {
                set->setScanPtDrawColor(m_colour);
                set->setPtSizeFactor(m_sizeFactor);
            }
            continue;
        }
        if (m_saved.count(set)) continue;  // named twice in one call
        m_saved[set] = {set->getScanPtDrawColor(), set->getPtSizeFactor()};
        set->setScanPtDrawColor(m_colour);
        set->setPtSizeFactor(m_sizeFactor);
    }
    if (stale.empty()) return;
    // Pointers in stale may name deleted nodes, so they serve only as keys until this search has
    // confirmed them.
    const std::unordered_set<const Tam::_3Object*> alive = root->findObjects(stale);
    for (const Tam::_3Object* key : stale) {
        const auto it = m_saved.find(static_cast<const _3PointSet*>(key));
        if (it == m_saved.end()) continue;
        // Still in the tree: the pointer names the live point set.
        if (alive.count(key)) {
            auto* set = const_cast<_3PointSet*>(it->first);
            set->setScanPtDrawColor(it->second.colour);
            set->setPtSizeFactor(it->second.sizeFactor);
        }
        // Entries of vanished nodes go too; otherwise a new node at the same address would be
        // taken for one already painted.
        m_saved.erase(it);
    }
}

// Resets while m_pathNode still exists; the base destructor, which runs afterwards, can restore
// point sets only.
SplitPartHighlighter::~SplitPartHighlighter() { SplitPartHighlighter::reset(); }

void SplitPartHighlighter::paintSequence(const Tam::Sequence& sequence, const ByteColour& colour)
{
    Tam::_3Root* root = viewer() ? viewer()->getRoot() : nullptr;
    if (!root) return;
    const std::unique_lock lock(root->displayLock());
    if (Tam::_3Object* node = root->lookupMatchToObject(&sequence)) {
        std::vector<_3PointSet*> sets;
        // The sets are gathered for a single applyNodes call; one call per set would restore the
        // set painted just before.
        node->structureVisitor([&](Tam::_3Object& o) {
            if (auto* set = dynamic_cast<_3PointSet*>(&o)) sets.push_back(set);
            return true;
        });
        applyNodes(sets, colour);
    }
    const SmartPtr<Tam::Line> path = Tam::Videogrammetry::getFolder<Tam::Line>(
        SmartPtr<Tam::Object>(const_cast<Tam::Sequence*>(&sequence)), Vek_1_1::String(L"ScanPath"), false);
    Tam::_3Object* pathNode = path ? root->lookupMatchToObject(path.get()) : nullptr;
    Tam::_3Material* material = pathNode ? materialOf(*pathNode) : nullptr;
    if (!material) return;
    // A second paint keeps the look from before the first.
    if (m_pathNode != pathNode) m_savedDiffuse = material->getDiffuseColor();
    material->setDiffuseColor(unitColour(this->colour()));
    m_pathNode = pathNode;
}

void SplitPartHighlighter::reset()
{
    Tam::_3Root* root = viewer() ? viewer()->getRoot() : nullptr;
    if (!root) {
        m_pathNode = nullptr;
        return;
    }
    const std::unique_lock lock(root->displayLock());
    SplitHighlighter::reset();
    // The node is looked up by address before materialOf reads it, since the line may have left
    // the tree after it was painted.
    if (m_pathNode && !root->findObjects({m_pathNode}).empty())
        if (Tam::_3Material* material = materialOf(*m_pathNode)) material->setDiffuseColor(m_savedDiffuse);
    m_pathNode = nullptr;
}
