// The picture object through which the plug-in shows camera images: producers
// on any thread hand images to updatePicture; the picture view that shows the
// video refreshes (and zooms to fit) on the user-interface thread. The view
// sits in one column of a two-column splitter whose other column holds a 3-D
// view; configureWindowVisibility decides which columns show.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/TreeObjects.h"
#include "src/DataStructures/FieldFactory.h"

#include <opencv2/core.hpp>

#include <atomic>

namespace Tamv6m2p4i30t0 {

class Video : public Picture {
public:
    // 0 and 1: only the video column; 2: only the 3-D column; 3: both.
    enum WindowVisibilityConfig : int { VideoOnly = 0, VideoOnlyAlt = 1, View3dOnly = 2, Split = 3 };
    static constexpr std::uint32_t kObjectHideType = 32;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    // A new video when `name` is "Video", else null.
    static Vek_1_1::SmartPtr<Video> createField(const Vek_1_1::String& name) { return createFieldOf<Video>(name); }

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kObjectHideType; }
    int changedNotify(Observer* changed, Observer* info) override;
    Vek_1_1::String getDisplayName() const override { return Vek_1_1::String(L"Video"); }
    bool mayMoveTo(const Object* first, const Object* second) const override;
    bool mayCopyTo(const Object*) const override { return false; }
    Vek_1_1::String getFileName(const Vek_1_1::String& base, int mode) const override;

    // Stores the image as the video's bitmap and asks the view to show it; 0.
    int updatePicture(const cv::Mat& image, bool zoomToFit);
    // Queues a layout change of the splitter for the user-interface thread.
    void configureWindowVisibility(int config);

    int objectHideType() const;
    void objectHideType(int value);

    int windowVisibilityConfig() const { return m_windowVisibilityConfig.load(); }
    double splitRatio() const { return m_splitRatio.load(); }
    void setSplitRatio(double ratio) { m_splitRatio.store(ratio); }
    BaseViewer* viewer3d() const { return m_viewer3d.load(); }
    void setViewer3d(BaseViewer* viewer) { m_viewer3d.store(viewer); }
    bool forwardToPicture() const { return m_forwardToPicture.load(); }
    void setForwardToPicture(bool forward) { m_forwardToPicture.store(forward); }

    // Sets the view's zoom so that the bitmap fits the window's client area
    // (2-pixel margin, at least 0.1); nothing within 0.01 of the current zoom.
    static void zoomToFit(BaseViewer* view, Vek_1_1::SmartPtr<BitmapPS> bitmap);
    // Moves width between the columns (c0, c1) so that column 1 comes closest
    // to the image's aspect at the given height; no change for an empty image.
    static void fitAspect(int cols, int rows, int height, int& column0, int& column1);

    // The layout step run on the user-interface thread.
    void applyWindowVisibility(int config);

private:
    int onPictureUpdated(Attribute& changed, bool zoom);
    int onShow(Attribute& changed, const Vek_1_1::String& action);
    int onRemove(Attribute& changed, Observer* info);
    BaseViewer* openView();

    std::atomic<int> m_windowVisibilityConfig{0};
    std::atomic<double> m_splitRatio{0.33};
    std::atomic<BaseViewer*> m_viewer3d{nullptr};
    std::atomic<bool> m_forwardToPicture{false};
};

} // namespace Tamv6m2p4i30t0
