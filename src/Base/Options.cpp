/*
 * Holds the plug-in's options as attributes and moves them between memory, the registry store and
 * the settings file. The declared options all come from one macro list, expanded here into the
 * attribute table, the defaults, the getters and setters and the default lookup, so these agree by
 * token. Named options are added at run time, and their definitions sit in a map guarded by
 * m_definitionsMutex. Values read from the registry or the file pass acceptsValue, which converts
 * them and checks their range before the option takes them. Commands arrive as attribute changes
 * in changedNotify, which starts the loads and saves.
 */
#include "src/Base/Options.h"

#include "src/Base/OptionKeys.h"
#include "src/Base/OptionRange.h"

#include "src/Base/PluginClass.h"
#include "src/Base/VgLogging.h"

#include "KyrFile/KyrFile.h"
#include "TamBase/RegKeys.h"
#include "TamLib/AttrBlock.h"
#include "TamLib/AppInterface.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/RegistryVisitors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Defaults computed when an object is initialised.
namespace OptionDefaults {
// Each evaluation gives another id, so a default built on it differs from object to object.
Tam::Uuid newId() { return Tam::Uuid::generate(); }
String projectsBaseName()
{
    return String::loadFromResource(Options::IDS_PROJECT_BASE_NAME, &PluginServices::resourceModule());
}
} // namespace OptionDefaults

// The value a getter answers when its attribute is missing.
template <class T>
T neutral()
{
    return T{};
}
// Getters answer an explicitly empty text for a missing string option, instead of a
// default-constructed String.
template <>
String neutral<String>()
{
    return String(L"");
}

// The registry key of the options, under the current user.
Tam::RegKeys& registryKey()
{
    // Created on first use and shared by every later load and save.
    static Tam::RegKeys key(Options::kRegistryKey, Tam::RegKeys::HKCU, false);
    return key;
}

// Passed with 0 as the other end, so that the registry visitors are given the full range of
// tokens.
constexpr std::uint32_t kAllTokens = std::numeric_limits<std::uint32_t>::max();
// The registry functions below report failure with this value; changedNotify translates it into
// kCommandFailed, which is the number a command result carries.
constexpr int kVisitFailed = 4;
constexpr int kCommandFailed = 3;

// Registers the class when the library loads.
[[maybe_unused]] const Vek_1_1::TamClass* const g_optionsClass = Options::Class();

} // namespace

KYR_DEFINE_PLUGIN_CLASS(Options, L"Options", Tam::Object)

const Tam::AttrTable& Options::attrTable()
{
// Each declared option becomes one table row, with its identifier turned into the wide name text.
// A closing row without a name, one token past the last declared one, ends the table.
#define KYR_OPTION_ROW(token, name, Type, code, flags, def) {token, String(L"" #name), Tam::AttrType::code, flags},
    static const Tam::AttrTable table({
        KYR_DECLARED_OPTIONS(KYR_OPTION_ROW)
        {kLastDeclaredToken + 1, String(), Tam::AttrType::RunTime, Tam::AttrDefFlag::TableEnd},
    });
#undef KYR_OPTION_ROW
    return table;
}

Options::Options() = default;
Options::~Options() = default;

void Options::init(int createType, const Tam::AttrContainer* source)
{
    {
        // The block covers creation alone and ends with this scope, before names and defaults are
        // set.
        Tam::BlockUpdateObservers block;
        Tam::Object::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    // Setting defaults after this point would overwrite the copied values.
    if (source) return;  // the values came with the copy
    setName(String(L"Options"));
    setDefaults();
    // This must follow setDefaults, which would otherwise replace the host's folder with the
    // declared default.
    takeHostProjectsFolder();
}

void Options::setDefaults()
{
// One statement per declared option. An attribute that is missing or has another type than the
// list states is passed over.
#define KYR_OPTION_DEFAULT(token, name, Type, code, flags, def) \
    if (auto* a = dynamic_cast<Tam::Attr<Type>*>(getAttribute(token))) a->setValue(def, this, nullptr);
    KYR_DECLARED_OPTIONS(KYR_OPTION_DEFAULT)
#undef KYR_OPTION_DEFAULT
}

void Options::takeHostProjectsFolder()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    // Without a host application, or with an empty folder there, the declared default stays in
    // place.
    if (!app) return;
    auto* folder = dynamic_cast<Tam::Attr<String>*>(app->getAttribute(Tam::AppInterface::ProjectsFolder));
    if (!folder) return;
    const String text = folder->value();
    if (!text.isEmpty()) projectsLocation(text);
}

SmartPtr<Tam::AttrContainer> Options::duplicate(int createType) const
{
    // This kind of copy takes nothing from the current object: it is a new one with defaults and
    // no named-option definitions.
    if (createType == Tam::CreateType::NoSource) {
        SmartPtr<Options> fresh(new Options);
        fresh->init(createType, nullptr);
        return fresh;
    }
    // The base class copies the object but knows nothing of the definition map, so the definitions
    // are carried over one by one. The lock held is this object's; addNamedOptionDefinition takes
    // the copy's own.
    SmartPtr<Tam::AttrContainer> copy = Tam::Object::duplicate(createType);
    if (auto* options = dynamic_cast<Options*>(copy.get())) {
        std::lock_guard lock(m_definitionsMutex);
        for (const auto& [token, definition] : m_namedDefinitions) options->addNamedOptionDefinition(definition);
    }
    return copy;
}

// --- declared options --------------------------------------------------------

template <class T>
T Options::declaredValue(std::uint32_t token, const T& neutralValue) const
{
    // A missing attribute, or one of another type, answers the neutral value and not the declared
    // default; declaredDefault is the way to get that.
    const auto* a = dynamic_cast<const Tam::Attr<T>*>(getAttribute(token));
    return a ? a->value() : neutralValue;
}

template <class T>
void Options::setDeclared(std::uint32_t token, const T& value)
{
    // Held until the function returns, so the attribute is looked up and changed within one
    // allocation context.
    Tam::AllocMain lock(KyrAttr::currentContext());
    if (auto* a = dynamic_cast<Tam::Attr<T>*>(getAttribute(token))) a->setValue(value);
}

// Gives each declared option a getter and a setter of the same name, told apart by the argument.
#define KYR_OPTION_DEFINE(token, name, Type, code, flags, def) \
    Type Options::name() const { return declaredValue<Type>(token, neutral<Type>()); } \
    void Options::name(const Type& value) { setDeclared<Type>(token, value); }
KYR_DECLARED_OPTIONS(KYR_OPTION_DEFINE)
#undef KYR_OPTION_DEFINE

template <class T>
T Options::declaredDefault(std::uint32_t token)
{
// The type is compared at compile time, so a row's default is compiled only for its own type; the
// token is compared at run time. A token of another type, or of no row, reaches the neutral value
// at the end.
#define KYR_OPTION_DEFAULT_OF(tok, name, Type, code, flags, def) \
    if constexpr (std::is_same_v<T, Type>)                        \
        if (token == tok) return def;
    KYR_DECLARED_OPTIONS(KYR_OPTION_DEFAULT_OF)
#undef KYR_OPTION_DEFAULT_OF
    return neutral<T>();
}
// The template body lives in this source file, so each type that OptionAccess.h may ask for needs
// an instantiation here. They are the five types that isOptionType admits.
template bool Options::declaredDefault<bool>(std::uint32_t);
template int Options::declaredDefault<int>(std::uint32_t);
template double Options::declaredDefault<double>(std::uint32_t);
template unsigned Options::declaredDefault<unsigned>(std::uint32_t);
template String Options::declaredDefault<String>(std::uint32_t);

// --- named-option definitions ------------------------------------------------

const Tam::AttrDefinition* Options::getAttrDefinition(std::uint32_t token) const
{
    {
        std::lock_guard lock(m_definitionsMutex);
        // A definition added at run time wins over one from the base class. The lock is released
        // before the base class is asked.
        if (const auto it = m_namedDefinitions.find(token); it != m_namedDefinitions.end()) return &it->second;
    }
    return Tam::Object::getAttrDefinition(token);
}

void Options::addNamedOptionDefinition(const Tam::AttrDefinition& definition)
{
    std::lock_guard lock(m_definitionsMutex);
    // A second definition for the same token replaces the first, so repeated loads do not pile up
    // entries.
    m_namedDefinitions.insert_or_assign(definition.token, definition);
}

std::size_t Options::namedOptionDefinitionCount() const
{
    std::lock_guard lock(m_definitionsMutex);
    return m_namedDefinitions.size();
}

// --- commands ----------------------------------------------------------------

int Options::changedNotify(Tam::Observer* changed, Tam::Observer* info)
{
    auto* attribute = dynamic_cast<Tam::Attribute*>(changed);
    // Changes of anything but this object's own attributes belong to the base class.
    if (!attribute || attribute->getLocation() != this) return Tam::Object::changedNotify(changed, info);
    const std::uint32_t token = attribute->token();
    // A change of the action attribute ends here, and the base class is not told.
    if (token == Tam::BaseToken::Action) return 0;
    if (token != Tam::BaseToken::Command) return Tam::Object::changedNotify(changed, info);

    const String command = attribute->getValueAsString();
    // Stores the result for later queries and returns it as well, so that the registry commands
    // can record and return in one step.
    auto finished = [this](int result) { return m_lastCommandResult = result; };
    // The registry commands return at once, whereas the two file commands go on to the base class
    // notification further down.
    if (command == kLoadOptions) return finished(loadRegistry() == kVisitFailed ? kCommandFailed : 0);
    if (command == kSaveOptions) return finished(saveRegistry() == kVisitFailed ? kCommandFailed : 0);
    if (command == kLoadFromFile) {
        loadSettingsFile();
        finished(0);
    } else if (command == kSaveToFile) {
        finished(saveSettingsFile() ? 0 : kCommandFailed);
    }
    const int result = Tam::Object::changedNotify(changed, info);
    // A settings file that could not be written is reported, not passed over.
    return command == kSaveToFile && m_lastCommandResult != 0 ? kCommandFailed : result;
}

int Options::loadRegistry()
{
    std::string message;
    // The store is checked before the visitor runs, so an unusable one is reported with its reason
    // and leaves the options as they are.
    if (!Tam::RegKeys::checkStore(&message)) {
        KYR_LOG(1, L"The options were not loaded from the registry: %hs", message.c_str());
        return kVisitFailed;
    }
    const String source = String(L"the registry ") + String(Tam::RegKeys::storeFile().string());
    // The callback decides on each value. A null candidate means the text gave no value of the
    // option's type, so the raw text is logged; otherwise acceptsValue checks the candidate.
    Tam::AttrReadRegistry reader(registryKey(), false, 0, kAllTokens,
                                 [&](const Tam::Attribute& own, const Tam::Attribute* candidate, const String& text) {
                                     if (candidate) return acceptsValue(own.name(), *candidate, source);
                                     logRefusal(own.name(), text, source, "not a value of the option's type");
                                     return false;
                                 });
    const int result = reader.run(*this);
    // The registry holds the declared options alone: any other name there is refused.
    for (const auto& [name, text] : registryKey().values())
        if (!findAttribute(name)) logUnknown(name, source);
    return result;
}

int Options::saveRegistry() const
{
    // A name that is no declared option is not kept in the registry.
    for (const auto& [name, text] : registryKey().values())
        if (!findAttribute(name)) registryKey().removeValue(name);
    Tam::AttrWriteRegistry writer(registryKey(), 0, kAllTokens);
    const int result = writer.run(*this);
    if (result == kVisitFailed)
        KYR_LOG(1, L"The options could not be saved to the registry %hs", Tam::RegKeys::storeFile().string().c_str());
    return result;
}

String Options::settingsFilePath()
{
    const String folder = KyrFile::getDataFolder(KyrFile::UserData);
    // A null path, as opposed to an empty one, tells both callers that there is no per-user
    // folder.
    if (folder.isNull()) return String();
    return folder + String(L"/") + String(kSettingsFileName);
}

void Options::loadSettingsFile()
{
    const String path = settingsFilePath();
    std::error_code ec;
    // A missing file is a normal case and is not logged. The error_code overload keeps a failing
    // lookup from throwing.
    if (path.isNull() || !std::filesystem::exists(path.stringAnsi(), ec)) return;
    // The flag applies to this one read: acceptsFileValue consults it, and it is lowered again
    // right after.
    m_trustedInput = isTrustedSettingsFile(path.stringAnsi());
    std::string message;
    const int result = KyrFile::read(*this, path, &message);
    m_trustedInput = false;
    if (result != Tam::IOMessages::Ok) KYR_LOG(1, L"%hs", message.c_str());
}

bool Options::saveSettingsFile() const
{
    const String path = settingsFilePath();
    if (path.isNull()) {
        KYR_LOG(1, L"The settings file cannot be saved: no per-user data folder");
        return false;
    }
    std::string message;
    if (KyrFile::write(*this, path, Tam::ModelFormat::Tagged, false, &message) == Tam::IOMessages::Ok) return true;
    KYR_LOG(1, L"%hs", message.c_str());
    return false;
}

// --- value checks ------------------------------------------------------------

bool Options::acceptsValue(const String& name, const Tam::Attribute& value, const String& source) const
{
    const Tam::Attribute* own = findAttribute(name);
    // Works on a copy, so a refused value never touches the option. The copy is made from the
    // option itself when there is one, so the value is tested in the option's type; otherwise it
    // is tested in its own.
    SmartPtr<Tam::Attribute> candidate = (own ? *own : value).duplicate(Tam::CreateType::Copy, true);
    if (!candidate) return false;
    const String text = value.getValueAsString();
    // With differing types the value goes through its text: an int 5 offered to a double option is
    // set from "5".
    if (own && own->typeCode() != value.typeCode()) {
        if (!candidate->setValueFromString(text, nullptr, nullptr)) {
            logRefusal(name, text, source, "not a value of the option's type");
            return false;
        }
    } else {
        candidate->copyValueFrom(value);
    }
    // The range is checked after conversion, on the value the option would really hold.
    const std::string why = OptionRange::refusal(name, *candidate);
    if (why.empty()) return true;
    logRefusal(name, text, source, why);
    return false;
}

bool Options::knowsOption(const String& name, const String& source) const
{
    // Options already present are accepted first; the catalog then covers those not yet created,
    // without regard to case.
    if (findAttribute(name) || OptionKeys::isNamedOption(name)) return true;
    logUnknown(name, source);
    return false;
}

void Options::logUnknown(const String& name, const String& source) const
{
    KYR_LOG(5, L"Option %s from %s refused: no part of the plug-in knows an option of that name; it is not kept",
            name.c_str(), source.c_str());
}

void Options::logRefusal(const String& name, const String& text, const String& source, const std::string& why) const
{
    const Tam::Attribute* own = findAttribute(name);
    // The message also says what stays in force, either the present value or that the option is
    // unset.
    const String kept = own ? String(L"keeps ") + own->getValueAsString() : String(L"stays unset");
    KYR_LOG(5, L"Option %s from %s refused: '%s' is %hs; the option %s", name.c_str(), source.c_str(), text.c_str(),
            why.c_str(), kept.c_str());
}

// --- the settings file -------------------------------------------------------

int Options::readFrom(Tam::ReadContext& context)
{
    // The attributes exactly as the file gives them, each of the file's type.
    SmartPtr<Tam::AttrBlock> read(new Tam::AttrBlock(String(L"Options")));
    const int result = read->readFrom(context);
    // The file is read into a separate block first, so a failed read returns before a single
    // option here has changed.
    if (result != 0) {
        KYR_LOG(1, L"Loading configuration file settings.tcf failed with error %d", result);
        return result;
    }
    const String source = String(L"the settings file ") + context.fileName();
    read->attributeVisitor([&](Tam::Attribute& from) {
        const String name = from.name();
        // The checks run from the name to the value, and each logs its own refusal, so an entry is
        // reported once. Refused entries answer true like accepted ones, so one bad value does not
        // cut the visit short.
        if (!knowsOption(name, source) || !acceptsFileValue(from) || !acceptsValue(name, from, source)) return true;
        if (Tam::Attribute* own = getAttribute(getAttrToken(name))) {
            // Transient options keep their present value whatever the file says.
            if (!own->hasFlag(Tam::AttrFlag::Transient)) own->copyValueFrom(from);
            return true;
        }
        // A known name without an attribute is a named option not created yet, so a copy is added.
        // It gets a persistent definition only when adding it yielded a token.
        const std::uint32_t token = addAttribute(from.duplicate(Tam::CreateType::Copy, false), name);
        if (token != Tam::KeyTable::kMissing)
            addNamedOptionDefinition(
                Tam::AttrDefinition(token, name, Tam::AttrType::RunTime, Tam::AttrDefFlag::Persistent));
        return true;
    });
    return 0;
}

bool Options::acceptsFileValue(const Tam::Attribute& read) const
{
    const String name = read.name();
    if (!isTrustedSourceOnly(name)) return true;
    if (!m_trustedInput) {
        KYR_LOG(5, L"Option %s in settings.tcf ignored: the file can be written by other users", name.c_str());
        return false;
    }
    // DevconProg has to name a usable program on top of the file check; DevconParams needs the
    // file check alone.
    if (name.equals(String(L"DevconProg"), false) && !isUsableProgram(read.getValueAsString())) {
        KYR_LOG(5, L"Option %s in settings.tcf ignored: not an absolute path to an executable", name.c_str());
        return false;
    }
    return true;
}

bool Options::isTrustedSourceOnly(const String& name)
{
    return name.equals(String(L"DevconProg"), false) || name.equals(String(L"DevconParams"), false);
}

bool Options::isUsableProgram(const String& path)
{
    const std::string file = path.stringAnsi();
    struct stat info{};
    // The empty test comes first because front() needs a character. stat follows links, so a link
    // is judged by its target, and a directory fails even though it has execute bits.
    return !file.empty() && file.front() == '/' && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && ::access(file.c_str(), X_OK) == 0;
}

bool Options::isTrustedSettingsFile(const std::filesystem::path& file)
{
    auto ownedAndClosed = [](const std::filesystem::path& p) {
        struct stat info{};
        if (::stat(p.c_str(), &info) != 0) return false;
        // The owner must be the effective user or root, and neither group nor others may write:
        // mode 0644 passes, 0664 does not.
        const bool owner = info.st_uid == ::geteuid() || info.st_uid == 0;
        return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    // Made absolute first, because a bare file name has an empty parent path. The folder is
    // checked too, since write access to it is enough to replace the file.
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    return ownedAndClosed(file) && ownedAndClosed(folder);
}

// --- reset and copy ----------------------------------------------------------

void Options::reset()
{
    // The defaults are prepared in a new object before anything is removed here; they include the
    // host's projects folder.
    SmartPtr<Options> fresh(new Options);
    fresh->init(Tam::CreateType::Default, nullptr);
    Tam::AllocMain lock(KyrAttr::currentContext());
    rmAllCustomAttributes();
    rmAllCustomFields();
    {
        std::lock_guard definitions(m_definitionsMutex);
        // These definitions describe the custom attributes just removed, so they go as well.
        m_namedDefinitions.clear();
    }
    // Declared options are kept as attributes and only take over the new values; a token missing
    // in either object is skipped.
    for (std::uint32_t token = 0; token <= kLastDeclaredToken; ++token)
        if (Tam::Attribute* own = getAttribute(token))
            if (const Tam::Attribute* from = fresh->getAttribute(token)) own->copyValueFrom(*from);
}

int Options::copyTo(SmartPtr<Tam::AttrContainer> target, const String& prefix) const
{
    if (!target) return Tam::IOMessages::NoContext;
    attributeVisitor([&](Tam::Attribute& a) {
        // Each option arrives in the target as text, whatever its own type. With the prefix
        // "opt.", filterMaxDistance is added as "opt.filterMaxDistance".
        SmartPtr<Tam::Attribute> text(new Tam::CustAttr<String>());
        static_cast<Tam::Attr<String>*>(text.get())->assign(a.getValueAsString());
        target->addAttribute(text, prefix + a.name());
        return true;
    });
    return 0;
}
