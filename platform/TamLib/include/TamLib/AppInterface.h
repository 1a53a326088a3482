// The host's application interface: the user-interface style, the projects
// folder (string attribute 206), two desktop settings that the tablet style
// turns off (bool attributes 162 and 253), toolbar registration and creation,
// the interface scale and the delayed user-interface operations. The host
// program installs one in the Models singleton; a host without a user
// interface has none.
#pragma once

#include "TamLib/AttrContainer.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/Toolbar.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

    static constexpr std::uint32_t DesktopPanels = 162;   // Bool, true: the desktop's docked panels
    static constexpr std::uint32_t ProjectsFolder = 206;  // String: the default projects folder
    static constexpr std::uint32_t DesktopToolTips = 253; // Bool, true: the desktop's extended tool tips

    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return DesktopToolTips; }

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
    // Makes a toolbar window of `kind` from the module's toolbar resource
    // (ToolbarResources; no buttons without one) and shows it in place of the
    // module's earlier toolbar, which is destroyed. The window lives until the
    // next toolbar of the module or the application interface goes.
    ToolbarWindow* createToolbar(int kind, const Vek_1_1::String& title, unsigned resourceId,
                                 const Vek_1_1::Module* module);
    // The module's toolbar window; null when it has none.
    ToolbarWindow* toolbarOf(const Vek_1_1::Module* module) const;
    // Every library's toolbar window, in the order they were first made.
    std::vector<const ToolbarWindow*> toolbarWindows() const;
    // How many toolbar windows were made so far.
    int toolbarsCreated() const { return m_toolbarsCreated.load(); }
    // The main window arranges its bars again (after a toolbar changed).
    void recalcLayout() { ++m_layouts; }
    int layoutCount() const { return m_layouts.load(); }

    // The factor the user interface is drawn with (1.0 by default).
    double interfaceScale() const { return m_interfaceScale.load(); }
    void setInterfaceScale(double scale) { m_interfaceScale.store(scale); }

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
    // whole project when null) and a scan object (loaded or on disk). setSelection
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
    std::atomic<double> m_interfaceScale{1.0};
    std::atomic<int> m_toolbarsCreated{0};
    std::atomic<int> m_layouts{0};
    mutable std::mutex m_mutex;
    std::vector<Toolbar> m_toolbars;
    std::vector<std::pair<const Vek_1_1::Module*, std::unique_ptr<ToolbarWindow>>> m_toolbarWindows;
    DocumentHook m_openDocument;
    std::function<bool()> m_closeProject;
};

} // namespace Tamv6m2p4i30t0
