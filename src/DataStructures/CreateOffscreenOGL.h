// Creates and closes an offscreen 3-D view of the host on the user-interface
// thread, where host views must be made and closed. Run it there (for
// example with UiHandOff::runAndWait): the first run creates a view of the
// given size that shows the object, the second closes it again (the view is
// kept, so a third run would create a new one). The overlay renderer, the
// colouriser's depth images and the calibration overlay draw through it.
//
// Ownership: the functor holds the object, the view and its viewer; the
// viewer (OglViewer) may be used from any thread while the view is open.
// Threads: call() on the user-interface thread only; the accessors on any.
#pragma once

#include "Tam3d/CanvasViewer.h"
#include "TamLib/GenericFunctor.h"
#include "TamLib/Object.h"

#include <mutex>

namespace Tamv6m2p4i30t0 {

class CreateOffscreenOGL : public GenericFunctor {
public:
    // `object` is what the view will show; width x height in pixels.
    CreateOffscreenOGL(Vek_1_1::SmartPtr<Object> object, int width, int height);
    ~CreateOffscreenOGL() override;

    // First run: the application creates the view and the functor takes its
    // viewer (both stay empty without an application interface or when no
    // view is made). With both set: closes the view (destroyView).
    void call() override;
    // Stops the viewer's rendering, closes the view and releases the viewer.
    void destroyView();

    Vek_1_1::SmartPtr<OglViewer> viewer() const;
    Vek_1_1::SmartPtr<CanvasViewer> view() const;
    Object* object() const { return m_object.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    const Vek_1_1::SmartPtr<Object> m_object;
    const int m_width;
    const int m_height;
    mutable std::mutex m_mutex;
    Vek_1_1::SmartPtr<OglViewer> m_viewer;
    Vek_1_1::SmartPtr<CanvasViewer> m_view;
};

} // namespace Tamv6m2p4i30t0
