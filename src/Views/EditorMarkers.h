// What the sequence editor and splitter draw into the host 3-D view: frame
// highlights (FrameHighlighter: a SplitHighlighter of one colour and size
// factor over frames), the marker spheres on the scan path and the
// selection line over the selected stretch of it.
// Threads: the user-interface thread; the display objects are changed under
// the viewer's display write lock, which the callers hold.
#pragma once

#include "src/Views/SplitHighlighter.h"

#include "Tam3d/DisplayObjects.h"

class FrameHighlighter {
public:
    FrameHighlighter(const ByteColour& colour, float sizeFactor) : m_highlighter(colour, sizeFactor) {}

    void setViewer(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> viewer) { m_highlighter.setViewer(std::move(viewer)); }
    // Highlights exactly the point sets of `frames`; those no longer named get their look back.
    void apply(const std::vector<Tamv6m2p4i30t0::Sequence::FramePtr>& frames);
    void applyOne(const Tamv6m2p4i30t0::Sequence::FramePtr& frame);
    void reset() { m_highlighter.reset(); }
    bool holds(const Tamv6m2p4i30t0::_3PointSet* set) const { return m_highlighter.holds(set); }
    std::size_t heldCount() const { return m_highlighter.heldCount(); }

private:
    SplitHighlighter m_highlighter;
};

// The frames of the sequence's frames folder in order, read under the model lock; none without a folder.
std::vector<Tamv6m2p4i30t0::Sequence::FramePtr> sequenceFrames(const Tamv6m2p4i30t0::Sequence& sequence);

// A visible sphere of `radius` metres at `centre` (coordinates of the
// display object it will hang below), shaded in `colour`.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Sphere> createMarkerSphere(double radius, const Vek_1_1::Vec3d<float>& centre,
                                                              const ByteColour& colour);
void moveSphere(Tamv6m2p4i30t0::_3Sphere& sphere, const Vek_1_1::Vec3d<float>& centre);
// A visible blue line, 2 pixels wide; its points are set with _3Line::setLines.
Vek_1_1::SmartPtr<Tamv6m2p4i30t0::_3Line> createSelectionLine();
