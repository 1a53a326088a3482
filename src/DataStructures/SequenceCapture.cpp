#include "src/DataStructures/SequenceCapture.h"

#include "src/Base/ServiceSlot.h"

namespace {

// Stands in where no capture manager is bound: nothing opens.
class ClosedCapture final : public SequenceCapture {
public:
    bool open(const Vek_1_1::String&) override { return false; }
    bool open(std::unique_ptr<VgCaptureDevice>, const Vek_1_1::String&) override { return false; }
    bool isOpened() const override { return false; }
    bool frame(unsigned long) override { return false; }
    bool grab(bool) override { return false; }
    bool retrieve(cv::Mat&, int) override { return false; }
    bool retrieve(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>, bool, bool, bool) override { return false; }
    void release() override {}
    void getCalibration(VgCaptureCalibration&) const override {}
    VgCaptureDevice* getDevice() const override { return nullptr; }
    bool getColorExposureInfo(double* exposure, double* second) const override
    {
        if (exposure) *exposure = -1.0;
        if (second) *second = -1.0;
        return false;
    }
};

} // namespace

std::unique_ptr<SequenceCapture> SequenceCapture::create()
{
    if (const Factory* factory = ServiceSlot<Factory>::get())
        if (std::unique_ptr<SequenceCapture> capture = factory->newCapture()) return capture;
    return std::make_unique<ClosedCapture>();
}
