// Highlights of host point sets in a 3-D view: a highlighter paints the
// display objects (_3PointSet) of chosen frames in its colour and point-size
// factor and remembers the look each had before, so that it can give it back
// once the frame is no longer named, on reset, and when it is destroyed.
// Point sets that left the display tree meanwhile (deleted frames) are
// forgotten without being touched: the restore step searches the tree once
// for all of them.
//
// SplitPartHighlighter paints a whole sequence, its point sets and the
// diffuse colour of its "ScanPath" line, and restores both.
//
// Threads: the user-interface thread. Every operation takes the viewer's
// display write lock (it may already be held by the caller); callers that
// also take the model lock take it after the display lock.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "Tam3d/DisplayObjects.h"
#include "Tam3d/OglViewer.h"

#include <map>
#include <vector>

using ByteColour = Tamv6m2p4i30t0::Color3d<unsigned char>;

class SplitHighlighter {
public:
    SplitHighlighter(const ByteColour& colour, float sizeFactor, Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> viewer = {});
    virtual ~SplitHighlighter();
    SplitHighlighter(const SplitHighlighter&) = delete;
    SplitHighlighter& operator=(const SplitHighlighter&) = delete;

    void setViewer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> viewer) { m_viewer = std::move(viewer); }
    Tamv6m2p4i30t0::OglViewer* viewer() const { return m_viewer.get(); }
    ByteColour colour() const { return m_colour; }
    float sizeFactor() const { return m_sizeFactor; }

    // Highlights exactly the point sets of `objects` (objects without one are
    // skipped) in `colour`; those highlighted before and not named now get
    // their look back. A new colour repaints the kept ones and keeps their
    // first saved look.
    void apply(const std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>>& objects, const ByteColour& colour);
    // Every highlighted point set gets its look back.
    virtual void reset();
    // The step on display objects behind apply.
    void applyNodes(const std::vector<Tamv6m2p4i30t0::_3PointSet*>& nodes, const ByteColour& colour);

    // Whether `set` is highlighted now, and how many are.
    bool holds(const Tamv6m2p4i30t0::_3PointSet* set) const { return m_saved.count(set) != 0; }
    std::size_t heldCount() const { return m_saved.size(); }

private:
    struct Look {
        ByteColour colour;
        float sizeFactor;
    };

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> m_viewer;
    ByteColour m_colour;
    float m_sizeFactor;
    std::map<const Tamv6m2p4i30t0::_3PointSet*, Look> m_saved;
};

class SplitPartHighlighter : public SplitHighlighter {
public:
    explicit SplitPartHighlighter(const ByteColour& colour) : SplitHighlighter(colour, 1.0f) {}
    ~SplitPartHighlighter() override;

    // Paints every point set below the sequence's display object and its scan-path line in `colour`.
    void paintSequence(const Tamv6m2p4i30t0::Sequence& sequence, const ByteColour& colour);
    void reset() override;
    // The scan-path line painted now; null when none.
    const Tamv6m2p4i30t0::_3Object* pathNode() const { return m_pathNode; }

private:
    Vek_1_1::Vec3d<float> m_savedDiffuse{1.0f, 1.0f, 1.0f};
    Tamv6m2p4i30t0::_3Object* m_pathNode = nullptr;
};

// The material of a display object's geometry container; null when it has none.
Tamv6m2p4i30t0::_3Material* materialOf(const Tamv6m2p4i30t0::_3Object& node);
// A byte colour as the [0, 1] colour of a material.
Vek_1_1::Vec3d<float> unitColour(const ByteColour& colour);
