// The raw recording of a sequence in the host project: the file the capture
// device wrote and its "xml" meta-data file beside it. Saving the project
// copies both into the scan repository; opening it finds them there again.
// A child of its sequence, named "Recording".
#pragma once

#include "TamLib/TreeObjects.h"
#include "src/DataStructures/FieldFactory.h"

#include <atomic>

namespace Tamv6m2p4i30t0 {

class RecordingFile : public FileDataObject {
public:
    static constexpr std::uint32_t kObjectHideType = 7;
    static constexpr std::uint32_t kExtension = 8;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    // A new recording file when `name` is "RecordingFile", else null.
    static Vek_1_1::SmartPtr<RecordingFile> createField(const Vek_1_1::String& name)
    {
        return createFieldOf<RecordingFile>(name);
    }

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kExtension; }
    Vek_1_1::String getDisplayName() const override { return Vek_1_1::String(L"Recording"); }

    // Where the recording is for `mode` (ScanDataRepository::Mode): the
    // repository's file "<sequence name>.<extension>", for mode Existing its
    // copy in "RawScans", else base/name. Empty without repository or parent.
    Vek_1_1::String getFileName(const Vek_1_1::String& base, int mode) const override;
    Vek_1_1::String getFileNameOfMetaData(const Vek_1_1::String& base, int mode) const override;

    // The recording's path; the meta-data path becomes the same with "xml".
    virtual void setFilePath(const Vek_1_1::String& path);
    // Whether the recording can be found; a copy found in the repository
    // becomes the stored path.
    virtual bool fileExists();

    int prepareLoad(FileInfo* info) override;
    int load(FileInfo* info) override;
    int save(const FileInfo& info) override;
    bool needsSave() const { return m_needsSave.load(); }

    int objectHideType() const;
    void objectHideType(int value);
    Vek_1_1::String extension() const;
    void extension(const Vek_1_1::String& value);

private:
    std::atomic<bool> m_needsSave{true};
};

} // namespace Tamv6m2p4i30t0
