// The plug-in's one settings object: the 52 declared options (tokens 5 to
// 56, see OptionsTable.h) as typed attributes, and the named options of the
// catalog (OptionCatalog.h), each added at its first read.
//
// Persistence, driven by texts written into the command attribute (token 1):
//   "Kyr:LoadOptions" / "Kyr:SaveOptions"    registry key "Software\Tarq\Kyr\Options"
//                                             (declared options only)
//   "Kyr:LoadFromFile" / "Kyr:SaveToFile"    "settings.tcf" in the per-user data
//                                             folder (declared and named options)
//
// Values from the registry, the settings file and the start arguments are
// checked first (acceptsValue): one outside its option's range (OptionRange.h)
// is refused with a log line and the option keeps its value. A name in the
// settings file or the registry store that no part of the plug-in knows
// (neither declared nor a named option of OptionKeys.h) is refused with a log
// line naming the file, and is never saved.
//
// Options that name a program to run or its arguments (isTrustedSourceOnly)
// are taken only from a settings file that no other user can write, and a
// program only when it is an absolute path to an existing executable. Start
// arguments must not set them.
//
// Getters take no lock and may be called from any thread; setters take the
// allocation lock of the current model context.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/OptionsTable.h"

#include "TamBase/Uuid.h"
#include "TamLib/Object.h"
#include "VekBase/String.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <type_traits>

class Options : public Tam::Object, public NamedOptionRegistry {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    // The 52 declared rows and the end row {57, null, 54, 1}.
    static const Tam::AttrTable& attrTable();

    static constexpr std::uint32_t kFirstDeclaredToken = 5;
    static constexpr std::uint32_t kLastDeclaredToken = 56;
    // The string resource of the plug-in module with the default projects base name.
    static constexpr unsigned int IDS_PROJECT_BASE_NAME = 53130;

    static constexpr const wchar_t* kLoadOptions = L"Kyr:LoadOptions";
    static constexpr const wchar_t* kSaveOptions = L"Kyr:SaveOptions";
    static constexpr const wchar_t* kLoadFromFile = L"Kyr:LoadFromFile";
    static constexpr const wchar_t* kSaveToFile = L"Kyr:SaveToFile";
    static constexpr const wchar_t* kRegistryKey = L"Software\\Tarq\\Kyr\\Options";
    static constexpr const wchar_t* kSettingsFileName = L"settings.tcf";

    Options();
    ~Options() override;

    // Declared attributes; without a source: the name "Options", every
    // default (a new id) and the host's projects folder.
    void init(int createType = Tam::CreateType::Default, const Tam::AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return kLastDeclaredToken; }
    Vek_1_1::SmartPtr<Tam::AttrContainer> duplicate(int createType = Tam::CreateType::Copy) const override;

    // Named-option definitions first, then the class table.
    const Tam::AttrDefinition* getAttrDefinition(std::uint32_t token) const override;
    void addNamedOptionDefinition(const Tam::AttrDefinition& definition) override;
    std::size_t namedOptionDefinitionCount() const;

    // The command texts of the command attribute; other changes go to Object.
    int changedNotify(Tam::Observer* changed, Tam::Observer* info) override;
    // Merges a settings block: declared options take the file's values
    // (converted through text when the file gives another type), unknown keys
    // become named options. On a read error nothing changes.
    int readFrom(Tam::ReadContext& context) override;

    // Whether `value` may become the option `name`: converted to the option's
    // type when the option exists, it must be a value of that type inside the
    // option's range. A refusal is logged with `source` and the value.
    bool acceptsValue(const Vek_1_1::String& name, const Tam::Attribute& value, const Vek_1_1::String& source) const;
    template <class T>
        requires(!std::is_base_of_v<Tam::Attribute, T>)
    bool acceptsValue(const Vek_1_1::String& name, const T& value, const Vek_1_1::String& source) const
    {
        Vek_1_1::SmartPtr<Tam::Attr<T>> offered(new Tam::CustAttr<T>());
        offered->assign(value);
        return acceptsValue(name, *offered, source);
    }
    // The result of the last of the four persistence commands: 0, or 3 when
    // the store could not be read or written.
    int lastCommandResult() const { return m_lastCommandResult; }

    // Every declared option back to its default (a new id), named options removed.
    void reset();
    // Adds to `target` one String attribute per attribute of this object, named
    // prefix + name, holding its text. 27 without a target, else 0.
    int copyTo(Vek_1_1::SmartPtr<Tam::AttrContainer> target, const Vek_1_1::String& prefix) const;

    // One getter and one setter per declared option, named like the option.
#define KYR_OPTION_ACCESSORS(token, name, Type, code, flags, def) \
    Type name() const;                                             \
    void name(const Type& value);
    KYR_DECLARED_OPTIONS(KYR_OPTION_ACCESSORS)
#undef KYR_OPTION_ACCESSORS

    // The default of the declared option `token` as T (bool, int, double or
    // String); the neutral value when that option is of another type.
    template <class T>
    static T declaredDefault(std::uint32_t token);

    // Options that name a program to run or its arguments ("DevconProg",
    // "DevconParams"): never from start arguments or an untrusted file.
    static bool isTrustedSourceOnly(const Vek_1_1::String& name);
    // An absolute path to an existing regular file that may be executed.
    static bool isUsableProgram(const Vek_1_1::String& path);
    // A settings file that only its owner (the current user or root) can
    // write, in a folder that no other user can write.
    static bool isTrustedSettingsFile(const std::filesystem::path& file);
    // The settings file: the per-user data folder + "/settings.tcf".
    static Vek_1_1::String settingsFilePath();

private:
    template <class T>
    T declaredValue(std::uint32_t token, const T& neutral) const;
    template <class T>
    void setDeclared(std::uint32_t token, const T& value);
    void setDefaults();
    void takeHostProjectsFolder();
    int loadRegistry();
    int saveRegistry() const;
    void loadSettingsFile();
    bool saveSettingsFile() const;
    void logRefusal(const Vek_1_1::String& name, const Vek_1_1::String& text, const Vek_1_1::String& source,
                    const std::string& why) const;
    // Whether `name` (from `source`) is an option the plug-in knows; logs the refusal when not.
    bool knowsOption(const Vek_1_1::String& name, const Vek_1_1::String& source) const;
    void logUnknown(const Vek_1_1::String& name, const Vek_1_1::String& source) const;
    // Whether a value read for `name` from the settings file may be taken.
    bool acceptsFileValue(const Tam::Attribute& read) const;

    mutable std::mutex m_definitionsMutex;
    std::map<std::uint32_t, Tam::AttrDefinition> m_namedDefinitions;
    // Set while the settings file being read is one no other user can write.
    std::atomic<bool> m_trustedInput{false};
    std::atomic<int> m_lastCommandResult{0};
};

// Reads and writes by catalog key come with the options.
#include "src/Base/OptionAccess.h"
