/*
 * Holds attributes by token and child containers as fields, and reads and writes both. Tokens up
 * to getLastAttrToken index m_declared, which init fills from the class tables; higher ones belong
 * to runtime attributes in m_runtime. Reading has two stages: readFrom fills a fresh staging
 * object through readBody and compares types, and adoptRead then carries the result over, so
 * errors inside the block appear before the target changes. Runtime attributes and fields share
 * m_runtimeMutex, while m_declared and m_tables are used without it. readModelFile and
 * writeModelFile apply this to whole files.
 */
#include "TamLib/AttrContainer.h"

#include "DurableFile/DurableFile.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

namespace {
// Int and Int32 count as one type, since createAttributeOfType makes an int attribute for both.
// Other codes must be equal.
bool sameTypeCode(std::uint32_t a, std::uint32_t b)
{
    auto norm = [](std::uint32_t c) { return c == AttrType::Int ? AttrType::Int32 : c; };
    return norm(a) == norm(b);
}

// Flags read for an attribute, but whether it is transient: that is the
// attribute's own (a file never holds a transient one, and one that says so
// must not make a kept attribute vanish from the next save).
std::uint16_t withOwnTransientBit(std::uint16_t read, std::uint16_t own)
{
    // The other bits come from the file. If the file sets the transient bit and the attribute does
    // not have it, the result does not have it either.
    return static_cast<std::uint16_t>((read & ~AttrFlag::Transient) | (own & AttrFlag::Transient));
}

} // namespace

TamClass* AttrContainer::Class()
{
    static Vek_1_1::ClassCreator<AttrContainer> record(String(L"AttrContainer"), Observer::Class());
    return &record;
}
const TamClass* AttrContainer::getClassType() const { return Class(); }

const AttrTable& AttrContainer::attrTable()
{
    // The end row's token 1 makes 0 the last token of this table.
    static const AttrTable table({
        {BaseToken::Name, String(L"name"), AttrType::String, 0},
        {1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

AttrContainer::AttrContainer() = default;
AttrContainer::~AttrContainer() = default;

void AttrContainer::init(int createType, const AttrContainer* source)
{
    // While this object lives, Attribute::touch returns at once, so setting up the attributes
    // notifies nobody.
    BlockUpdateObservers block;
    createAttributes(attrTable(), createType, source);
}

// Divides the token range: getAttribute looks up to this token in m_declared and beyond it in
// m_runtime. A class with further table rows must return its own last token, or those rows would
// be looked up as runtime attributes.
std::uint32_t AttrContainer::getLastAttrToken() const { return BaseToken::Name; }

void AttrContainer::placeDeclared(SmartPtr<Attribute> attribute)
{
    const std::uint32_t token = attribute->token();
    // Tokens may have gaps. Placing token 5 in an array of size 1 makes it size 6 and leaves slots
    // 1 to 4 null, which is why readers of m_declared test for null.
    if (m_declared.size() <= token) m_declared.resize(token + 1);
    attribute->setLocation(this);
    m_declared[token] = std::move(attribute);
}

void AttrContainer::createAttributes(const AttrTable& table, int createType, const AttrContainer* source)
{
    BlockUpdateObservers block;
    // Only the address is kept, so a table must outlive the object; the static tables of the
    // classes do.
    m_tables.push_back(&table);
    for (const AttrDefinition& row : table.rows()) {
        SmartPtr<Attribute> attribute = createAttributeOfType(row.type, false);
        if (!attribute) continue;  // a table row of a type without values
        attribute->setName(row.name);
        attribute->setToken(row.token);
        // The name is compared as well as the token, because a source of another class may use the
        // same token for something else. Without a match the attribute keeps its default.
        if (source && createType != CreateType::NoSource)
            if (Attribute* from = source->getAttribute(row.token); from && from->name() == row.name)
                attribute->copyValueFrom(*from);
        placeDeclared(std::move(attribute));
    }
}

SmartPtr<AttrContainer> AttrContainer::createByClassName(const String& className)
{
    const TamClass* cls = TamClass::find(className);
    // A known class that is not a container is refused like an unknown one, with a null result.
    if (!cls || !cls->isDerivedFrom(AttrContainer::Class())) return {};
    SmartPtr<AttrContainer> object = cls->create().cast<AttrContainer>();
    // The declared attributes must exist before readBody runs, since it looks names up among them
    // and would add the missing ones as runtime attributes.
    if (object) object->init(CreateType::Read, nullptr);
    return object;
}

// Declared values reach the copy through init, runtime attributes through the visitor below, and
// children through recursion. With NoSource the copy stays at its defaults and gets neither
// runtime attributes nor children.
SmartPtr<AttrContainer> AttrContainer::duplicate(int createType) const
{
    SmartPtr<AttrContainer> copy = getClassType()->create().cast<AttrContainer>();
    if (!copy) return {};
    copy->init(createType, this);
    if (createType == CreateType::NoSource) return copy;
    attributeVisitor([&](Attribute& a) {
        // Tokens up to the last declared one are skipped because init has already dealt with them.
        if (a.token() > getLastAttrToken()) copy->addAttribute(a.duplicate(CreateType::Copy, false), a.name());
        return true;
    });
    // Works on a snapshot of the fields. A child that cannot be created is left out without an
    // error.
    for (const Field& f : fields())
        if (SmartPtr<AttrContainer> child = f.container->duplicate(createType)) copy->addField(child, f.name, f.flags);
    return copy;
}

// Returns the new token, or kMissing for a null attribute, an empty name or a name already taken
// by a table row or a runtime attribute.
std::uint32_t AttrContainer::addAttribute(SmartPtr<Attribute> attribute, const String& name)
{
    if (!attribute || name.isEmpty()) return KeyTable::kMissing;
    for (const AttrTable* t : m_tables)
        if (t->tokenOf(name) != KeyTable::kMissing) return KeyTable::kMissing;
    std::unique_lock lock(m_runtimeMutex);
    if (m_runtimeByName.count(name)) return KeyTable::kMissing;
    // With last declared token 4 and two runtime attributes present, the new token is 4 + 1 + 2 =
    // 7. This holds only while runtime attributes are appended or dropped all together; removing a
    // single one would shift the tokens of those behind it.
    const std::uint32_t token = getLastAttrToken() + 1 + static_cast<std::uint32_t>(m_runtime.size());
    attribute->setName(name);
    attribute->setToken(token);
    attribute->setLocation(this);
    m_runtime.push_back(std::move(attribute));
    m_runtimeByName.emplace(name, token);
    return token;
}

void AttrContainer::rmAllCustomAttributes()
{
    // Declared before the lock and so destroyed after it is released: the attributes are let go
    // without m_runtimeMutex held. Their tokens are given out again by later additions.
    std::vector<SmartPtr<Attribute>> dropped;
    std::unique_lock lock(m_runtimeMutex);
    dropped.swap(m_runtime);
    m_runtimeByName.clear();
}

std::size_t AttrContainer::customAttributeCount() const
{
    std::shared_lock lock(m_runtimeMutex);
    return m_runtime.size();
}

std::uint32_t AttrContainer::getAttrToken(const String& name) const
{
    // Tables are asked first. No runtime attribute can hide behind a table row, because
    // addAttribute refuses names found in the tables.
    for (const AttrTable* t : m_tables)
        if (const std::uint32_t token = t->tokenOf(name); token != KeyTable::kMissing) return token;
    std::shared_lock lock(m_runtimeMutex);
    auto it = m_runtimeByName.find(name);
    return it == m_runtimeByName.end() ? KeyTable::kMissing : it->second;
}

String AttrContainer::getAttrName(std::uint32_t token) const
{
    Attribute* a = getAttribute(token);
    return a ? a->name() : String();
}

const AttrDefinition* AttrContainer::getAttrDefinition(std::uint32_t token) const
{
    for (const AttrTable* t : m_tables)
        if (const AttrDefinition* row = t->row(token)) return row;
    return nullptr;
}

Attribute* AttrContainer::getAttribute(std::uint32_t token) const
{
    const std::uint32_t last = getLastAttrToken();
    if (token <= last) return token < m_declared.size() ? m_declared[token].get() : nullptr;
    // Lets the result of a failed getAttrToken be passed straight in, as findAttribute does.
    if (token == KeyTable::kMissing) return nullptr;
    std::shared_lock lock(m_runtimeMutex);
    // Reverses the sum in addAttribute: with last declared token 4, token 7 gives index 2.
    const std::size_t index = token - last - 1;
    return index < m_runtime.size() ? m_runtime[index].get() : nullptr;
}

Attribute* AttrContainer::findAttribute(const String& name) const
{
    if (Attribute* a = getAttribute(getAttrToken(name))) return a;
    // Names that neither the tables nor the runtime attributes know can still be answered by a
    // derived class through inqObserver; the base version finds nothing.
    return dynamic_cast<Attribute*>(inqObserver(name));
}

Observer* AttrContainer::inqObserver(const String&) const { return nullptr; }

// Visits declared attributes in token order, then runtime ones in order of addition. A visitor
// that returns false ends the whole visit, not just its current part.
void AttrContainer::attributeVisitor(const std::function<bool(Attribute&)>& visitor) const
{
    for (const auto& a : m_declared)
        if (a && !visitor(*a)) return;
    // The visitor runs on a copy and without the lock, so it may add attributes itself. Those are
    // not visited in this round, and the copied pointers keep the present ones alive.
    std::vector<SmartPtr<Attribute>> runtime;
    {
        std::shared_lock lock(m_runtimeMutex);
        runtime = m_runtime;
    }
    for (const auto& a : runtime)
        if (!visitor(*a)) return;
}

String AttrContainer::getName() const
{
    // The cast covers two cases at once: no attribute at this token, as before init, and one of
    // another type. Both give an empty name.
    auto* a = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::Name));
    return a ? a->value() : String();
}

int AttrContainer::setName(const String& name, unsigned)
{
    auto* a = dynamic_cast<Attr<String>*>(getAttribute(BaseToken::Name));
    if (!a) return IOMessages::NoContext;
    a->setValue(name);
    return 0;
}

AttrContainer* AttrContainer::getField(const String& name) const
{
    std::shared_lock lock(m_runtimeMutex);
    const auto it = m_fieldsByName.find(name);
    return it == m_fieldsByName.end() ? nullptr : it->second;
}

// m_fields keeps the order, m_fieldChildren the set of children and m_fieldsByName the non-empty
// names; the three must change together under the lock. A null child, the container itself, a
// child already present and a taken name are refused.
bool AttrContainer::addField(SmartPtr<AttrContainer> child, const String& name, unsigned flags)
{
    if (!child || child.get() == this) return false;
    std::unique_lock lock(m_runtimeMutex);
    // Unnamed fields (history entries) may repeat; a child may be shared by
    // several containers and keeps its first owner.
    if (m_fieldChildren.count(child.get()) || (!name.isEmpty() && m_fieldsByName.count(name))) return false;
    if (!child->m_owner) child->m_owner = this;
    // Both indexes take the raw pointer before push_back moves the child away.
    m_fieldChildren.insert(child.get());
    if (!name.isEmpty()) m_fieldsByName.emplace(name, child.get());
    m_fields.push_back({name, std::move(child), flags});
    return true;
}

bool AttrContainer::eraseField(const std::function<bool(const Field&)>& match)
{
    SmartPtr<AttrContainer> dropped;  // released after the lock
    std::unique_lock lock(m_runtimeMutex);
    // The match function runs with the exclusive lock held, so it must not call methods that take
    // m_runtimeMutex.
    const auto it = std::find_if(m_fields.begin(), m_fields.end(), match);
    if (it == m_fields.end()) return false;
    // The extra reference keeps the child alive past the erase, as it is still used for the index
    // and may be the last one held.
    dropped = it->container;
    // A shared child that belongs to another container keeps that owner. One released here has
    // none until the next addField takes it.
    if (dropped->m_owner == this) dropped->m_owner = nullptr;
    m_fieldChildren.erase(dropped.get());
    if (!it->name.isEmpty()) m_fieldsByName.erase(it->name);
    m_fields.erase(it);
    return true;
}

bool AttrContainer::rmField(const String& name)
{
    // An empty name would match the first unnamed field, so the readers below test for one before
    // they call this.
    return eraseField([&](const Field& f) { return f.name == name; });
}

bool AttrContainer::rmField(const AttrContainer* child)
{
    return eraseField([&](const Field& f) { return f.container.get() == child; });
}

std::vector<AttrContainer::Field> AttrContainer::fields() const
{
    std::shared_lock lock(m_runtimeMutex);
    return m_fields;
}

void AttrContainer::rmAllCustomFields()
{
    std::vector<Field> dropped;
    std::unique_lock lock(m_runtimeMutex);
    dropped.swap(m_fields);
    m_fieldChildren.clear();
    m_fieldsByName.clear();
    // Runs on the fields already swapped out; they are released only after the lock, as dropped
    // was declared before it.
    for (Field& f : dropped)
        if (f.container->m_owner == this) f.container->m_owner = nullptr;
}

// Asked by readContainerBlock before it creates a child. A derived class can override it to limit
// the classes it accepts; the base accepts any name.
bool AttrContainer::checkCreateField(const String&) const { return true; }

// --- persistence -------------------------------------------------------------

int AttrContainer::writeTo(WriteContext& context) const
{
    context.beginEntry("O");
    context.writeWord(getClassType()->name().stringAnsi());
    context.endHeader();
    // The block is closed even if the body fails, and the body's own code then takes precedence
    // over the state of the stream.
    const int result = writeBody(context);
    context.endBlock("O");
    if (result) return result;
    return context.good() ? 0 : IOMessages::StreamBad;
}

// Writes attributes, then fields, then the elements of a derived class. The order of type, name
// and flags within an entry is the one readAttributeEntry expects, so both must change together.
int AttrContainer::writeBody(WriteContext& context) const
{
    int result = 0;
    attributeVisitor([&](Attribute& a) {
        if (a.hasFlag(AttrFlag::Transient)) return true;
        context.beginEntry("A");
        context.writeUInt(a.typeCode());
        context.writeString(a.name());
        context.writeUInt(a.flags());
        // In the compact format the value follows the flags directly, with no header end or
        // closing keyword. readAttributeEntry makes the same distinction.
        if (context.format() != ModelFormat::Compact) context.endHeader();
        result = a.writeTo(context);
        if (context.format() != ModelFormat::Compact) context.endBlock("A");
        // A failed attribute ends the visit, and its code leaves the lambda through result.
        return result == 0;
    });
    if (result) return result;
    for (const Field& f : fields()) {
        context.beginEntry("F");
        context.writeUInt(f.flags);
        context.writeString(f.name);
        context.endHeader();
        if ((result = f.container->writeTo(context)) != 0) return result;
        // Only the tagged format closes a field by name, and readFieldEntry asks for that close in
        // the same format only.
        if (context.format() == ModelFormat::Tagged) context.endBlock("F");
    }
    writeElements(context);
    return context.good() ? 0 : IOMessages::StreamBad;
}

int AttrContainer::readFrom(ReadContext& context)
{
    const std::string kw = context.getKeyword();
    if (context.failed()) return context.error();
    if (kw != "O") return context.fail(kw.empty() ? IOMessages::Truncated : IOMessages::Malformed, "expected an object block");
    std::string cls;
    if (!context.readWord(cls) || !context.endHeader()) return context.error();
    const String own = getClassType()->name();
    // The class must match exactly; a block of a derived or base class is refused too.
    if (String(std::string_view(cls)) != own)
        return context.fail(IOMessages::WrongClass, "the file holds an object of class '" + cls + "', expected '" +
                                                        own.stringAnsi() + "'");
    SmartPtr<AttrContainer> staging = getClassType()->create().cast<AttrContainer>();
    if (!staging) return context.fail(IOMessages::NoContext, "class '" + cls + "' cannot be created");
    // From here the input fills staging and not this object, so a failure in the body costs
    // nothing but the staging object.
    staging->init(CreateType::Read, nullptr);
    const int result = staging->readBody(context);
    if (result && !IOMessages::isWarning(result)) return result;
    if (context.wholeInput()) {
        context.skipBlanks();
        if (context.peek() != EOF) return context.fail(IOMessages::Malformed, "unexpected text after the block");
    }
    // Refuse before changing anything when a value would change its type.
    for (const String& name : staging->m_readNames) {
        // Staging starts with the declared attributes only, so a clash with a runtime attribute of
        // this object shows up here first. If this object has a custom string "x" and the file an
        // Int64 "x", staging accepts it and this check refuses it.
        Attribute* dst = findAttribute(name);
        Attribute* src = staging->findAttribute(name);
        if (dst && src && !sameTypeCode(dst->typeCode(), src->typeCode()))
            return context.fail(IOMessages::WrongType, "attribute '" + name.stringAnsi() + "' has type " +
                                                           std::to_string(src->typeCode()) + " in the file, " +
                                                           std::to_string(dst->typeCode()) + " in the object");
    }
    adoptRead(*staging);
    return result;
}

void AttrContainer::adoptRead(AttrContainer& staging)
{
    // Only names that were read are taken over; attributes the file does not mention keep their
    // values.
    for (const String& name : staging.m_readNames) {
        Attribute* src = staging.findAttribute(name);
        if (!src) continue;
        if (Attribute* dst = findAttribute(name)) {
            dst->copyValueFrom(*src);
            dst->setFlags(withOwnTransientBit(src->flags(), dst->flags()));
        } else {
            // A duplicate is added because the original carries the token and location it has in
            // staging.
            addAttribute(src->duplicate(CreateType::Copy, false), name);
        }
    }
    for (const Field& f : staging.fields()) {
        // Removal comes first because it clears the owner, which lets addField make this object
        // the new one. The snapshot in f keeps the child alive in between.
        staging.rmField(f.container.get());
        // A named field replaces the one of the same name, while unnamed fields are added to those
        // already there.
        if (!f.name.isEmpty()) rmField(f.name);
        addField(f.container, f.name, f.flags);
    }
}

int AttrContainer::readBody(ReadContext& context)
{
    // Must list the names of this read only, since readFrom and adoptRead work through the list.
    m_readNames.clear();
    IOMessages::ReadResult result;
    for (;;) {
        const std::string kw = context.getKeyword();
        if (context.failed()) return context.error();
        // No keyword and no failure means the input ended before the block was closed.
        if (kw.empty())
            return context.fail(IOMessages::Truncated,
                                "input ends inside an object of class '" + getClassType()->name().stringAnsi() + "'");
        if (context.isEndOfBlock(kw)) {
            // Only the tagged format names the block it closes, so the name is compared only
            // there.
            if (context.format() == ModelFormat::Tagged && context.closingName() != "O")
                return context.fail(IOMessages::Malformed, "expected </O>, found </" + context.closingName() + ">");
            return result.kept;
        }
        int code;
        if (kw == "A")
            code = readAttributeEntry(context);
        else if (kw == "F")
            code = readFieldEntry(context);
        else
            code = readElement(kw, context);
        // A code that add turns down ends the reading at once. Otherwise the loop goes on, and
        // what result has kept is returned at the end of the block.
        if (!result.add(code)) return code;
    }
}

int AttrContainer::readElement(const std::string& keyword, ReadContext& context)
{
    // The base knows no keywords beyond "A" and "F". A class that writes its own entries in
    // writeElements must override this to read them back.
    return context.fail(IOMessages::Malformed, "unknown keyword '" + keyword + "' in an object of class '" +
                                                   getClassType()->name().stringAnsi() + "'");
}

int AttrContainer::readAttributeEntry(ReadContext& context)
{
    std::uint64_t type, flags;
    String name;
    if (!context.readUInt(type) || !context.readString(name) || !context.readUInt(flags)) return context.error();
    if (name.isEmpty()) return context.fail(IOMessages::Malformed, "an attribute without a name");
    // Flags are stored in 16 bits; without this test 0x10000 would be cut to 0 by the cast below.
    if (flags > 0xFFFF) return context.fail(IOMessages::Malformed, "attribute flags out of range");
    Attribute* attribute = findAttribute(name);
    if (attribute && !sameTypeCode(attribute->typeCode(), static_cast<std::uint32_t>(type)))
        return context.fail(IOMessages::WrongType, "attribute '" + name.stringAnsi() + "' has type " +
                                                       std::to_string(type) + " in the file, " +
                                                       std::to_string(attribute->typeCode()) + " in its class");
    // A name the object does not know becomes a custom attribute of the type given in the file.
    if (!attribute) {
        // The range is tested before the cast, as 0x100000001 would otherwise be cut to 1 and
        // taken for another type.
        SmartPtr<Attribute> created = type <= 0xFFFFFFFFu ? createAttributeOfType(static_cast<std::uint32_t>(type), true)
                                                          : SmartPtr<Attribute>();
        if (!created) return context.fail(IOMessages::Malformed, "unknown attribute type " + std::to_string(type));
        if (addAttribute(created, name) == KeyTable::kMissing)
            return context.fail(IOMessages::Malformed, "attribute name '" + name.stringAnsi() + "' cannot be added");
        // The plain pointer stays valid after created goes, because the container holds a
        // reference of its own.
        attribute = created.get();
    }
    attribute->setFlags(withOwnTransientBit(static_cast<std::uint16_t>(flags), attribute->flags()));
    int code;
    if (context.format() == ModelFormat::Compact) {
        code = attribute->readValue(context);
    } else {
        code = context.endHeader() ? attribute->readFrom(context) : context.error();
    }
    // A value whose name is missing from this list would be read but never carried over by
    // adoptRead.
    m_readNames.push_back(name);
    return code;
}

// Returns the child with result 0 or a warning, or null with the error in result. Callers
// therefore test the child and not the code.
SmartPtr<AttrContainer> AttrContainer::readContainerBlock(ReadContext& context, int& result)
{
    const std::string kw = context.getKeyword();
    std::string cls;
    if (context.failed() || kw != "O") {
        result = context.failed() ? context.error() : context.fail(IOMessages::Malformed, "expected an object block");
        return {};
    }
    if (!context.readWord(cls) || !context.endHeader()) {
        result = context.error();
        return {};
    }
    const String className(std::string_view{cls});
    // The class is checked before it is created, so a refused name never leads to an object.
    SmartPtr<AttrContainer> child = checkCreateField(className) ? createByClassName(className) : SmartPtr<AttrContainer>();
    if (!child) {
        result = context.fail(IOMessages::WrongClass, "class '" + cls + "' is unknown or not allowed here");
        return {};
    }
    // enterBlock can refuse the nested block. Once it has succeeded, leaveBlock follows whether or
    // not the body could be read, which keeps the two paired.
    if (!context.enterBlock()) {
        result = context.error();
        return {};
    }
    result = child->readBody(context);
    context.leaveBlock();
    if (result && !IOMessages::isWarning(result)) return {};
    return child;
}

int AttrContainer::readFieldEntry(ReadContext& context)
{
    std::uint64_t flags;
    String name;
    if (!context.readUInt(flags) || !context.readString(name) || !context.endHeader()) return context.error();
    int result = 0;
    SmartPtr<AttrContainer> child = readContainerBlock(context, result);
    if (!child) return result;
    if (context.format() == ModelFormat::Tagged && !context.closeEntry("F")) return context.error();
    // When a block holds two fields of one name, the later one replaces the earlier.
    if (!name.isEmpty()) rmField(name);
    if (!addField(child, name, static_cast<unsigned>(flags)))
        return context.fail(IOMessages::Malformed, "field '" + name.stringAnsi() + "' cannot be added");
    return result;
}

int readModelFile(AttrContainer& target, const std::filesystem::path& path, ModelFormat::Format format,
                  std::string* message)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (message) *message = path.string() + ": cannot open the file for reading";
        return IOMessages::CannotOpenRead;
    }
    ReadContext context(in, format, String(std::string_view(path.string())));
    int result = target.readFrom(context);
    // Blanks after the block are accepted, which covers the line break that writeModelFile adds.
    // Other text is an error even after a good read.
    if (result == 0 || IOMessages::isWarning(result)) {
        context.skipBlanks();
        if (context.peek() != EOF) result = context.fail(IOMessages::Malformed, "unexpected text after the object block");
    }
    // Filled on success too, so the return value and not the message tells whether the read
    // worked.
    if (message) *message = context.errorMessage();
    return result;
}

int writeModelFile(const AttrContainer& source, const std::filesystem::path& path, ModelFormat::Format format,
                   std::string* message)
{
    int result = 0;
    std::string error;
    const bool written = durable::writeFile(
        path,
        [&](std::ostream& out) {
            WriteContext context(out, format);
            result = source.writeTo(context);
            out << '\n';
            // False tells writeFile that the content is incomplete; result keeps the reason for
            // the return below.
            return result == 0;
        },
        &error);
    if (written) return 0;
    // A non-zero result means the object failed to write itself. With result 0 the failure came
    // from the file side, and its text is in error.
    if (message) *message = result != 0 ? path.string() + ": writing failed (code " + std::to_string(result) + ")" : error;
    return result != 0 ? result : IOMessages::CannotOpenWrite;
}

} // namespace Tamv6m2p4i30t0
