// The host's tree classes that the plug-in derives from.
//   Transform (5 "trafo" Mat4d, 6 "visible" bool)
//   Container (no own attributes)
//   Point3d (5 "position" Vec3d, 6 "radius" double)
//   FileDataObject (5 "dataPath", 6 "metaPath" String)
//   PtSetObject : Transform (7 "dataPath", 8 "metaPath" String: the scan's
//                 files; 9 "scanId" Uuid: the point set's identifier as last
//                 given to the object; 18 "scanShown" int, 19 "recordingTime"
//                 double, 22 "scanListed" int; tokens 10..26 reserved)
//   PtSetFolder : Transform (7 "scanCount" u32; tokens 8..10 reserved)
//   Picture (8 "extension" String, 10 "imagePath" String; tokens up to 31 reserved)
//   ScanHistoryEntry : AttrContainer (1 "time" double, 2 "user", 3 "step", 4 "text" String)
//   RootObject: the root of a model context, collects exceptions.
#pragma once

#include "TamLib/BitmapPS.h"
#include "TamLib/ExceptionBase.h"
#include "TamLib/Object.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/SelectionList.h"

namespace Tamv6m2p4i30t0 {

class PtSelectionFormula;

#define TAM_TREE_CLASS(Type, Base, LastToken)                                 \
    class Type : public Base {                                                \
    public:                                                                   \
        static Vek_1_1::TamClass* Class();                                    \
        const Vek_1_1::TamClass* getClassType() const override;               \
        static const AttrTable& attrTable();                                  \
        void init(int createType = CreateType::Default,                       \
                  const AttrContainer* source = nullptr) override;            \
        std::uint32_t getLastAttrToken() const override { return LastToken; }

TAM_TREE_CLASS(Transform, Object, 6)
    Vek_1_1::Mat4d<double> getTrafoOut() const override;
    bool setTrafoOut(const Vek_1_1::Mat4d<double>& trafo, Observer* info = nullptr) override;
};

TAM_TREE_CLASS(Container, Object, 4)
};

TAM_TREE_CLASS(Point3d, Object, 6)
    Vek_1_1::Vec3d<double> position() const;
    void setPosition(const Vek_1_1::Vec3d<double>& p);
};

TAM_TREE_CLASS(FileDataObject, Object, 6)
    struct FileInfo {
        Vek_1_1::String dataPath;
        Vek_1_1::String metaPath;
    };
    virtual FileInfo getFileInfo() const;
    virtual void setFileInfo(const FileInfo& info);
    // Hooks the host calls on project open (with the stored file information)
    // and save (with the information of the saved project); 0 = success.
    virtual int prepareLoad(FileInfo* info) { return info ? 0 : 1; }
    virtual int load(FileInfo*) { return 0; }
    virtual int save(const FileInfo&) { return 0; }
    // Where the object's data file is for `mode` (ScanDataRepository::Mode);
    // the default is the stored data path.
    virtual Vek_1_1::String getFileName(const Vek_1_1::String& base, int mode) const;
    virtual Vek_1_1::String getFileNameOfMetaData(const Vek_1_1::String& base, int mode) const;
    virtual ExceptionBase* getException() const { return nullptr; }
};

TAM_TREE_CLASS(PtSetObject, Transform, 26)
    // Tokens of the scan attributes a new scan sets to 1.
    static constexpr std::uint32_t ScanShown = 18;
    static constexpr std::uint32_t ScanListed = 22;
    using FileInfo = FileDataObject::FileInfo;

    ~PtSetObject() override;

    // The scan's point set (its header and the point-data interface it
    // holds); the point set knows this object as its container until it is
    // replaced or this object goes.
    void setPointSet(Vek_1_1::SmartPtr<ScanDataXYZ> pointSet);
    Vek_1_1::SmartPtr<ScanDataXYZ> getPointSet() const;
    // The identifier of the point set; without one the identifier the object
    // last had (kept with the project, so that a reopened scan object finds
    // its stored scan), nil when it never had one.
    Uuid getScanId() const;
    void setScanId(const Uuid& id);

    // The point data of the point set (null when none is attached).
    Vek_1_1::SmartPtr<ScanDataInterf> getScanDataInterf() const;
    // Installs `data` in the point set, which is created (unnamed) when missing.
    void setScanDataInterf(Vek_1_1::SmartPtr<ScanDataInterf> data);
    // True when the points are loaded.
    bool hasValidData() const;
    // Loads up to `numPoints` points (all for a negative count). A scan
    // whose points are not in memory and not stored with its interface is
    // first attached to its stored files: those the repository keeps for its
    // scan id, else those of its file information (the header is read from
    // the metadata file). 0; 27 when there is nothing to load, else the
    // files' read error.
    int loadData(std::int64_t numPoints);
    // loadData == 0.
    bool load(std::int64_t numPoints) { return loadData(numPoints) == 0; }
    // Whether the scan is a point cloud (merged from the scans below it):
    // the point set's flag, or the stored metadata's when the scan has not
    // been loaded yet; false when neither says.
    bool isPointCloud() const;
    // Loads the points of `scans` (up to `numPoints` each) later, without
    // the caller waiting: this host queues the loads, in order, for its
    // user-interface thread; scans loaded by then are left as they are.
    // `priority` is the host's and has no effect here. False when nothing
    // could be queued (the queue is closed).
    static bool loadDataBackground(const std::vector<Vek_1_1::SmartPtr<PtSetObject>>& scans, int priority,
                                   std::int64_t numPoints);

    // Where the scan's files are (attributes 7 and 8; paths of the host's file system).
    FileInfo getFileInfo() const;
    void setFileInfo(const FileInfo& info);
    // The base of the scan's file names: the object's name, "-" and the short text of the scan id.
    virtual Vek_1_1::String getFileNameBase() const;
    // The scan's data or metadata file for `mode` (ScanDataRepository::Mode):
    // getFileNameBase with ".scan" or ".meta" in the repository's "RawScans"
    // folder, or below `base` when the object has no repository; with mode
    // Existing only when the file exists. Empty when there is no place for it.
    virtual Vek_1_1::String getFileName(const Vek_1_1::String& base, int mode) const;
    virtual Vek_1_1::String getFileNameOfMetaData(const Vek_1_1::String& base, int mode) const;
    // Writes the loaded points and the point set's header into the two files
    // of `info`. On success they become the scan's stored copy (an unload
    // keeps nothing in memory that is not in them), the point set is no
    // longer modified, `info` becomes the object's file information and the
    // repository (when the object has one) records the files under the scan
    // id. 0; 27 without loaded points, point set or file names; 171 when a
    // file cannot be written (nothing is changed then).
    virtual int save(FileInfo* info);

    // The two steps by which a scan takes its points back from a stored scan:
    // the description `desc` names the data file (its file name, in the
    // repository's "RawScans" folder unless it is a full path) and becomes
    // the point set's description; then the point set's interface becomes
    // that file's (not loaded yet) and its header is read from the metadata
    // file beside it. 0; 27 without point set or description file; the
    // file's read error (170, 26, 32) when it is not a readable data file.
    int setScanDescription(const ScanObjectDesc& desc);
    int takeScanFromDescription();

    // Attribute 19: when the scan was recorded, seconds since 1970 (0 unknown).
    double getRecordingTime() const;
    void setRecordingTime(double seconds);
    // Whether no scan object of the current model's tree has the name.
    static bool isScanNameUnique(const Vek_1_1::String& name);

private:
    void rememberScanId();
    // The data and metadata files loadData attaches (empty paths when none).
    std::pair<std::filesystem::path, std::filesystem::path> storedFiles() const;

    mutable std::mutex m_pointSetMutex;
    Vek_1_1::SmartPtr<ScanDataXYZ> m_pointSet;
};

TAM_TREE_CLASS(PtSetFolder, Transform, 10)
};

TAM_TREE_CLASS(Picture, Object, 31)
    // The bitmap shown in picture views; `load` true loads the picture's
    // data first when there is no bitmap.
    Vek_1_1::SmartPtr<BitmapPS> getBitmap(bool load = false);
    // Puts `bitmap` in place and hands back the previous one.
    Vek_1_1::SmartPtr<BitmapPS> exchangeBitmap(Vek_1_1::SmartPtr<BitmapPS> bitmap);
    void setModified(bool modified) { m_modified.store(modified); }
    bool isModified() const { return m_modified.load(); }
    // The picture's own image data (what a project keeps).
    bool hasValidData() const;
    // Loads the data from the image file at "imagePath"; false when there is none.
    bool loadData();
    // Takes a copy of `bitmap` as the picture's data; false for a null or empty bitmap.
    bool createDataFromBitmap(const Vek_1_1::SmartPtr<BitmapPS>& bitmap);
    Vek_1_1::SmartPtr<BitmapPS> getData() const;
    // The picture's file: `base`, a separator, the name and the extension attribute.
    virtual Vek_1_1::String getFileName(const Vek_1_1::String& base, int mode) const;
    // Writes the bitmap (the picture's data when it has none) into `directory`
    // as `name` with the lower-case extension of `format` ("JPG", "PNG" or
    // "BMP", any case); an existing file of that name is replaced. False when
    // there is nothing to write, the format is another one, or the file
    // cannot be written.
    bool saveAs(const Vek_1_1::String& directory, const Vek_1_1::String& name, const Vek_1_1::String& format);

private:
    mutable std::mutex m_pictureMutex;
    Vek_1_1::SmartPtr<BitmapPS> m_bitmap;
    Vek_1_1::SmartPtr<BitmapPS> m_data;
    std::atomic<bool> m_modified{false};
};

TAM_TREE_CLASS(ScanHistoryEntry, AttrContainer, 4)
};

TAM_TREE_CLASS(RootObject, Object, 4)
    RootObject();
    ~RootObject() override;

    // The folder that receives new scans: the root's child "Scans" (a
    // project of an older host may hold it as a plain container), else
    // inqDefaultScansFolder().
    Object* getDefaultScansFolder();
    void addException(Vek_1_1::SmartPtr<ExceptionBase> exception);
    std::vector<Vek_1_1::SmartPtr<ExceptionBase>> exceptions() const;

    // The folder that holds the model's objects. In this host the root holds
    // them itself.
    Object* findModelsObj() { return this; }
    // The folder new scans go to: the root's child "Scans", added on the first
    // request (under the caller's allocation lock).
    PtSetFolder* inqDefaultScansFolder();
    // The point selection of the 3-D view; null when nothing is selected.
    Vek_1_1::SmartPtr<PtSelectionFormula> getCurrentSelectionFormula() const;
    void setCurrentSelectionFormula(Vek_1_1::SmartPtr<PtSelectionFormula> formula);
    // The objects selected in the project tree (host commands act on them).
    SelectionList* getSelectionList() { return &m_selectionList; }

private:
    mutable std::mutex m_exceptionMutex;
    std::vector<Vek_1_1::SmartPtr<ExceptionBase>> m_exceptions;
    mutable std::mutex m_selectionMutex;
    Vek_1_1::SmartPtr<PtSelectionFormula> m_selection;
    SelectionList m_selectionList;
};

#undef TAM_TREE_CLASS

} // namespace Tamv6m2p4i30t0
