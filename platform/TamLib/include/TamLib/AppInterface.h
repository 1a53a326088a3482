// The host's application interface: the user-interface style, the projects
// folder (string attribute 206), toolbar registration and the delayed
// user-interface operations. The host program installs one in the Models
// singleton; a host without a user interface has none.
#pragma once

#include "TamLib/AttrContainer.h"
#include "TamLib/DelayedAppInterfaceOperations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Vek_1_1 {
class Module;
}

namespace Tamv6m2p4i30t0 {

class Object;

// The host's point-cloud format settings: attribute 1 "createPC2PointCloud"
// (bool) asks for multi-scan point clouds instead of octree ones.
class PC2Settings : public AttrContainer {
public:
    static constexpr bool CREATE_PC2_POINT_CLOUD_DEFAULT = false;
    static constexpr std::uint32_t CreatePC2PointCloud = 1;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return CreatePC2PointCloud; }
};

class AppInterface : public AttrContainer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    static constexpr std::uint32_t ProjectsFolder = 206;  // String: the default projects folder

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return ProjectsFolder; }

    // 0 is the classic style, any other value the newer one.
    int getUIStyle() const { return m_uiStyle; }
    void setUIStyle(int style) { m_uiStyle = style; }

    struct Toolbar {
        Vek_1_1::String name;
        unsigned resourceId = 0;
        const Vek_1_1::Module* module = nullptr;
    };
    // Registers a toolbar resource of a library; false for an empty name or a name already taken.
    bool registerToolbar(const Vek_1_1::String& name, unsigned resourceId, const Vek_1_1::Module* module);
    std::vector<Toolbar> toolbars() const;

    // The host's document operations. openDocument hands the name to the
    // host's hook (false without one); closeProject closes the current model
    // context's project (its scan repository goes) unless a hook decides.
    using DocumentHook = std::function<bool(const Vek_1_1::String&)>;
    void setOpenDocumentHook(DocumentHook hook);
    bool openDocument(const Vek_1_1::String& name);
    void setCloseProjectHook(std::function<bool()> hook);
    bool closeProject();

    // Physical memory in bytes: free now and in total. The machine's own
    // figures unless a reading is simulated.
    std::uint64_t checkFreeMemSpace() const;
    std::uint64_t getTotalPhysMemSpace() const;
    // Makes the two figures answer these values (a host under test, a
    // low-memory drill); clearSimulatedMemory returns to the machine's.
    void simulateMemory(std::uint64_t freeBytes, std::uint64_t totalBytes);
    void clearSimulatedMemory();

    // The application's point-cloud format settings; null while it has none.
    static Vek_1_1::SmartPtr<PC2Settings> staticGetPC2Settings();
    static void setPC2Settings(Vek_1_1::SmartPtr<PC2Settings> settings);

    // The selection service. querySelection makes the points of the
    // project's scans inside its clipping boxes the current point selection
    // (the root's selection formula, RootObject::getCurrentSelectionFormula)
    // and answers whether there is one: a clipping box below `object` (the
    // whole project when null) and a scan object with points. setSelection
    // makes `objects` the tree selection in `mode` and drops the point
    // selection when the list is empty.
    bool querySelection(Object* object);
    void setSelection(const std::vector<Vek_1_1::SmartPtr<Object>>& objects, int mode);
    int getCurrentSelectionMode() const { return m_selectionMode.load(); }

    // The queue of work for the user-interface thread.
    DelayedAppInterfaceOperations* delayedOperations() const { return &DelayedAppInterfaceOperations::instance(); }

private:
    std::atomic<int> m_uiStyle{0};
    std::atomic<int> m_selectionMode{0};
    std::atomic<bool> m_simulated{false};
    std::atomic<std::uint64_t> m_simulatedFree{0};
    std::atomic<std::uint64_t> m_simulatedTotal{0};
    mutable std::mutex m_mutex;
    std::vector<Toolbar> m_toolbars;
    DocumentHook m_openDocument;
    std::function<bool()> m_closeProject;
};

} // namespace Tamv6m2p4i30t0
