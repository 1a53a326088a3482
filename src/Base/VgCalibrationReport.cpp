/*
 * Keeps one report object in a mutex-guarded static slot and writes its tree out as two files.
 * startService fills the slot and stopService empties it; the other static operations take their
 * own counted pointer through getService, so the object outlives a stop that happens meanwhile.
 * One mutex guards the slot, a second one in each report guards its path string, and the host's
 * allocation lock covers the tree while it is written.
 */
#include "src/Base/VgCalibrationReport.h"

#include "src/Base/ReportXml.h"
#include "src/Base/VgLogging.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/HostSystem.h"
#include "TamLib/IOMessages.h"
#include "VekBase/File.h"

#include <string>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr int kNoPath = 18;
constexpr unsigned kSubContainerFlags = 16;

std::mutex& serviceLock()
{
    static std::mutex m;
    return m;
}

// Callers hold serviceLock for as long as they use the returned reference; the language makes only
// the first construction of the static thread-safe.
SmartPtr<VgCalibrationReport>& serviceSlot()
{
    static SmartPtr<VgCalibrationReport> running;
    return running;
}


// The constructor is protected: only startService makes a report.
struct StartedReport : VgCalibrationReport {
};

} // namespace

VgCalibrationReport::VgCalibrationReport() = default;
VgCalibrationReport::~VgCalibrationReport() = default;

void VgCalibrationReport::startService(const String& reportFile, const KyrTime::WallClock& clock)
{
    SmartPtr<VgCalibrationReport> report;
    {
        // The slot is read directly here because getService would lock the same non-recursive
        // mutex again and deadlock. Both reportFile and init take the report's path lock while
        // this one is held, so code holding the path lock must never ask for the service lock.
        const std::lock_guard lock(serviceLock());
        if (const SmartPtr<VgCalibrationReport>& running = serviceSlot()) {
            KYR_LOG(5, L"A calibration report runs already for %s; %s is not used.", running->reportFile().c_str(),
                    reportFile.c_str());
            return;
        }
        report = SmartPtr<VgCalibrationReport>(new StartedReport());
        report->init(reportFile);
        serviceSlot() = report;
    }
    // Starting with a failure means that a run that ends before anything sets these two values
    // still leaves a report that reads as failed.
    setAttrValue<String>(*report, String(L"Success"), String(L"false"));
    setAttrValue<String>(*report, String(L"Error"), String(L"Unknown."));
    setAttrValue<String>(*report, String(L"QuarnVersion"), hostVersion());
    setAttrValue<String>(*report, String(L"Date"), KyrTime::formatLocal(clock(), "%Y-%m-%d %H:%M"));
}

SmartPtr<VgCalibrationReport> VgCalibrationReport::getService()
{
    const std::lock_guard lock(serviceLock());
    return serviceSlot();
}

void VgCalibrationReport::stopService(bool write)
{
    SmartPtr<VgCalibrationReport> report;
    {
        const std::lock_guard lock(serviceLock());
        // Swapping empties the slot under the lock but leaves the slow file output for after it,
        // so getService callers don't wait for the disk. A second stop gets a null pointer and
        // writes nothing.
        report.swap(serviceSlot());
    }
    // write logs its failures; the service ends all the same.
    if (write && report) (void)report->write();
}

void VgCalibrationReport::writeXml()
{
    // write logs its failures.
    if (const SmartPtr<VgCalibrationReport> report = getService()) (void)report->write();
}

int VgCalibrationReport::writeReportUponDestructionTo(const String& reportFile)
{
    const std::lock_guard lock(m_fileLock);
    m_reportFile = reportFile;
    return 0;
}

String VgCalibrationReport::reportFile() const
{
    const std::lock_guard lock(m_fileLock);
    return m_reportFile;
}

void VgCalibrationReport::init(const String& reportFile)
{
    // The qualifier is needed because this class's own init hides the base one.
    AttrContainer::init(Tam::CreateType::Default, nullptr);
    rmAllCustomAttributes();
    rmAllCustomFields();
    writeReportUponDestructionTo(reportFile);
}

int VgCalibrationReport::write() const
{
    const String path = reportFile();
    const Vek_1_1::File file = Vek_1_1::File::fromString(path);
    if (file.isEmpty()) {
        KYR_LOG(1, L"Report path '%s' cannot be used.", path.c_str());
        return kNoPath;
    }
    const Vek_1_1::File copy = file.replaceExtension(String(L"attr"));
    // Held until return, so both files show the same tree to code that changes values under this
    // lock.
    Tam::AllocMain lock(KyrAttr::currentContext());
    const int written = ReportXml::writeFile(*this, file.path());
    if (written != 0) {
        KYR_LOG(1, L"Error when saving report file.");
        return written;
    }
    // A report named run.attr would be its own copy and overwrite the XML just written; the XML
    // stays and the result is 18.
    if (copy.isEmpty() || copy.path() == file.path()) {
        KYR_LOG(1, L"Report copy of '%s' cannot be named.", path.c_str());
        return kNoPath;
    }
    std::string message;
    const int copied = KyrFile::write(*this, copy.getFullPath(), Tam::ModelFormat::Plain, true, &message);
    if (copied != 0) KYR_LOG(1, L"Report copy cannot be written: %hs", message.c_str());
    return copied;
}

VgCalibrationReport::ContainerPtr VgCalibrationReport::createAndAddSubContainer(const String& name)
{
    // Wrapping this in a new pointer relies on the count living in the object, so the report must
    // already be owned by a SmartPtr.
    return createAndAddSubContainer(ContainerPtr(this), name);
}

VgCalibrationReport::ContainerPtr VgCalibrationReport::createAndAddSubContainer(const ContainerPtr& parent,
                                                                              const String& name)
{
    if (!parent) return ContainerPtr();
    ContainerPtr child(new Tam::AttrContainer());
    child->init(Tam::CreateType::Default, nullptr);
    // The container keeps its own name apart from the field's, so a second "Camera" stored below
    // as an unnamed field still carries it.
    child->setName(name, Tam::NameFlag::Plain);
    Tam::AllocMain lock(KyrAttr::currentContext());
    // A name that is taken already gives a second container of that name, as
    // an unnamed field (named fields are unique).
    if (!parent->addField(child, name, kSubContainerFlags) && !parent->addField(child, String(L""), kSubContainerFlags))
        return ContainerPtr();
    return child;
}

String VgCalibrationReport::getValue(const String& key, const String& defaultValue)
{
    const SmartPtr<VgCalibrationReport> service = getService();
    return service ? getAttrValue<String>(*service, key, defaultValue) : defaultValue;
}

String VgCalibrationReport::hostVersion()
{
    const std::lock_guard lock(Tam::Version::versionProtect());
    const Tam::VersionNum* version = Tam::Version::current();
    return version ? version->getReleaseNumbers() : String(L"Error");
}
