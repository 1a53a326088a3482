/*
 * Supplies what attributes of all types share: lookup tables, change notices, the block around a
 * value, creation by type code and the text form of lists. A change goes through touch to the
 * owning container, then to the observers and last to commandExecutionAction, unless observers are
 * blocked. readFrom and writeTo handle keywords and closings and leave the value to readValue and
 * writeValue. Modified listeners are shared by the whole process, while the pending flag and the
 * transaction state belong to each thread.
 */
#include "TamLib/Attribute.h"

#include "ObjectReactions.h"

#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::TamClass;

AttrTable::AttrTable(std::vector<AttrDefinition> rows)
{
    for (AttrDefinition& row : rows) {
        // The end row closes the table, and rows behind it are ignored. Its token 4 gives last
        // token 3; token 0 gives 0, as subtracting would wrap around.
        if (row.type == AttrType::RunTime && (row.flags & AttrDefFlag::TableEnd)) {
            m_lastToken = row.token ? row.token - 1 : 0;
            break;
        }
        // The key is added before the row is moved away. Without an end row, the token of the last
        // row stays the last token.
        m_keys.addEntry(row.token, row.name);
        m_lastToken = row.token;
        m_rows.push_back(std::move(row));
    }
}

const AttrDefinition* AttrTable::row(std::uint32_t token) const
{
    for (const AttrDefinition& r : m_rows)
        if (r.token == token) return &r;
    return nullptr;
}

TamClass* Attribute::Class()
{
    static Vek_1_1::AbstractClass record(String(L"Attribute"), Observer::Class());
    return &record;
}
const TamClass* Attribute::getClassType() const { return Class(); }

namespace {
// Each thread has its own copy of these two, so a pending state or transaction in one thread does
// not show in another.
thread_local bool tCachedPending = false;
thread_local int tTransactionState = 0;

// count repeats the size of the map so that isAnyModifiedListenerExisting can answer without the
// mutex. It must be stored after each change to the map. Ids only go up, so an old id cannot
// remove a newer listener.
struct ModifiedListeners {
    std::mutex mutex;
    std::map<int, Attribute::ModifiedListener> listeners;
    int nextId = 1;
    std::atomic<int> count{0};
};
ModifiedListeners& modifiedListeners()
{
    // Created on first use, so listeners can be added even while other files initialise their
    // statics.
    static ModifiedListeners m;
    return m;
}
} // namespace

bool Attribute::isObservingBlocked() { return BlockUpdateObservers::isActive(); }
bool Attribute::isCachedAttributePending() { return tCachedPending; }
void Attribute::setIsCachedAttributePending(bool pending) { tCachedPending = pending; }
// The reference is to the calling thread's own value and must not be handed to another thread.
int& Attribute::transactionState() { return tTransactionState; }

int Attribute::addModifiedListener(ModifiedListener listener)
{
    auto& m = modifiedListeners();
    std::lock_guard lock(m.mutex);
    const int id = m.nextId++;
    m.listeners.emplace(id, std::move(listener));
    m.count.store(static_cast<int>(m.listeners.size()));
    return id;
}

void Attribute::removeModifiedListener(int id)
{
    auto& m = modifiedListeners();
    std::lock_guard lock(m.mutex);
    m.listeners.erase(id);
    m.count.store(static_cast<int>(m.listeners.size()));
}

bool Attribute::isAnyModifiedListenerExisting() { return modifiedListeners().count.load() > 0; }

void Attribute::informModifiedListeners(Observer* observer, void* data)
{
    // The listeners are called from a copy without the mutex, so they may add or remove listeners.
    // One removed during the round can still be called once. The map is ordered by id, so the
    // calls follow the order of registration.
    std::vector<ModifiedListener> copy;
    {
        auto& m = modifiedListeners();
        std::lock_guard lock(m.mutex);
        for (auto& [id, l] : m.listeners) copy.push_back(l);
    }
    for (auto& l : copy) l(*this, observer, data);
}

void Attribute::touch(Observer* observer, void*)
{
    if (isObservingBlocked()) return;
    // An attribute that has not been placed in a container has no location; its observers are
    // still told.
    if (AttrContainer* location = getLocation()) location->changedNotify(this, observer);
    notifyObservers(observer);
    commandExecutionAction(*this);
}

void Attribute::preTouch(Observer* observer, void*) { notifyChangeRequest(observer); }


int Attribute::readFrom(ReadContext& context)
{
    // writeTo leaves out a zero value in the formats with keywords, so a block without a value
    // entry has to read as zero and not keep the old value.
    setZero();
    IOMessages::ReadResult result;
    for (;;) {
        const std::string kw = context.getKeyword();
        if (context.failed()) return context.error();
        if (kw.empty()) return context.fail(IOMessages::Truncated, "input ends inside attribute '" + name().stringAnsi() + "'");
        if (context.isEndOfBlock(kw)) {
            // The closing name is known only in the tagged format.
            if (context.format() == ModelFormat::Tagged && context.closingName() != "A")
                return context.fail(IOMessages::Malformed, "expected </A>, found </" + context.closingName() + ">");
            return result.kept;
        }
        int code;
        if (kw == "value") {
            code = context.endHeader() ? readValue(context) : context.error();
            // The close is asked for only after a value read with code 0, so it cannot replace an
            // earlier error or warning.
            if (code == 0 && !context.closeEntry("value")) code = context.error();
        } else {
            code = context.fail(IOMessages::Malformed, "unknown keyword '" + kw + "' in attribute '" + name().stringAnsi() + "'");
        }
        if (!result.add(code)) return code;
    }
}

int Attribute::writeTo(WriteContext& context) const
{
    // The compact format has no keyword to show that a value is absent, so zero is written as
    // well. In the other formats it is left out unless defaults are asked for.
    if (context.format() == ModelFormat::Compact) {
        writeValue(context);
    } else if (context.writeDefaults() || !isZero()) {
        context.beginEntry("value");
        context.endHeader();
        writeValue(context);
        // The blank keeps the end of the value apart from the closing tag.
        if (context.format() == ModelFormat::Tagged) context.stream() << ' ';
        context.endEntry("value");
    }
    return context.good() ? 0 : IOMessages::StreamBad;
}

SmartPtr<Attribute> createAttributeOfType(std::uint32_t typeCode, bool custom)
{
    // The tag carries only a type, so no value is built to choose the template. The code is passed
    // on as given, so an Int attribute and an Int32 attribute both hold an int but keep their own
    // codes.
    auto make = [&](auto tag) -> SmartPtr<Attribute> {
        using T = typename decltype(tag)::type;
        if (custom) return SmartPtr<Attribute>(new CustAttr<T>(typeCode));
        return SmartPtr<Attribute>(new Attr<T>(typeCode));
    };
    using Vek_1_1::Mat4d;
    using Vek_1_1::SVec2d;
    using Vek_1_1::Vec3d;
    switch (typeCode) {
    case AttrType::Int:
    case AttrType::Int32: return make(std::type_identity<int>{});
    case AttrType::UInt8: return make(std::type_identity<unsigned char>{});
    case AttrType::UInt32: return make(std::type_identity<unsigned int>{});
    case AttrType::Int64: return make(std::type_identity<std::int64_t>{});
    case AttrType::UInt64: return make(std::type_identity<std::uint64_t>{});
    case AttrType::Double: return make(std::type_identity<double>{});
    case AttrType::String: return make(std::type_identity<String>{});
    case AttrType::Bool: return make(std::type_identity<bool>{});
    case AttrType::Vec3d: return make(std::type_identity<Vec3d<double>>{});
    case AttrType::SVec2d: return make(std::type_identity<SVec2d<double>>{});
    case AttrType::Mat4d: return make(std::type_identity<Mat4d<double>>{});
    case AttrType::DoubleList: return make(std::type_identity<std::vector<double>>{});
    case AttrType::Vec3dList: return make(std::type_identity<std::vector<Vec3d<double>>>{});
    case AttrType::SVec2dList: return make(std::type_identity<std::vector<SVec2d<double>>>{});
    case AttrType::Int32List: return make(std::type_identity<std::vector<std::int32_t>>{});
    case AttrType::Int64List: return make(std::type_identity<std::vector<std::int64_t>>{});
    case AttrType::Mat4dList: return make(std::type_identity<std::vector<Mat4d<double>>>{});
    case AttrType::StringList: return make(std::type_identity<std::vector<String>>{});
    case AttrType::Uuid: return make(std::type_identity<Uuid>{});
    // Codes without a case give null: createAttributes then skips the table row, and
    // readAttributeEntry reports a malformed input.
    default: return {};
    }
}

namespace {
template <class E>
bool listFromTextImpl(const String& s, std::vector<E>& v)
{
    std::istringstream in(s.stringAnsi());
    ReadContext context(in, ModelFormat::Compact);
    std::vector<E> result;
    if (!detail::readOne(context, result)) return false;
    std::string rest;
    context.skipBlanks();
    // The whole text must be one list, so anything but blanks behind it makes the conversion fail.
    // v is assigned only after this test and keeps its old content on failure.
    if (context.peek() != EOF) return false;
    v = std::move(result);
    return true;
}
} // namespace

bool listFromText(const String& s, std::vector<double>& v) { return listFromTextImpl(s, v); }
bool listFromText(const String& s, std::vector<std::int32_t>& v) { return listFromTextImpl(s, v); }
bool listFromText(const String& s, std::vector<std::int64_t>& v) { return listFromTextImpl(s, v); }
bool listFromText(const String& s, std::vector<Vek_1_1::Mat4d<double>>& v) { return listFromTextImpl(s, v); }
bool listFromText(const String& s, std::vector<String>& v) { return listFromTextImpl(s, v); }

String listToText(const std::vector<String>& v)
{
    std::ostringstream out;
    WriteContext context(out, ModelFormat::Compact);
    detail::writeOne(context, v);
    std::string text = out.str();
    // A single leading blank left by the writer is taken off, so the text starts with the list
    // itself.
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return String::fromUtf8(text);
}

namespace {
// Reads points from blank-separated numbers in braces, without separators between points. For
// two-dimensional points "{1 2 3 4}" gives (1, 2) and (3, 4); "{1 2 3}" fails because the second
// point lacks a number. Empty text and "{}" both give an empty list.
template <class P>
bool pointListFromTextImpl(const String& s, std::vector<P>& v)
{
    const std::wstring_view text = s.view();
    std::vector<P> result;
    std::size_t at = text.empty() ? 0 : 1;  // the opening brace, not examined
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; };
    auto skipBlanks = [&] {
        while (at < text.size() && blank(text[at])) ++at;
    };
    // Takes the characters up to the next blank or closing brace as one number. An empty run means
    // that the point is incomplete and returns false.
    auto number = [&](double& out) {
        skipBlanks();
        const std::size_t from = at;
        while (at < text.size() && !blank(text[at]) && text[at] != L'}') ++at;
        return at > from && Vek_1_1::fromText(text.substr(from, at - from), out);
    };
    for (;;) {
        skipBlanks();
        // The end of the text closes the list just as a brace does, and text behind the brace is
        // not looked at.
        if (at >= text.size() || text[at] == L'}') break;
        P p;
        for (std::size_t i = 0; i < detail::pointDims<P>(); ++i)
            if (!number(p[i])) return false;
        result.push_back(p);
    }
    // Reached only when all points are complete, so a failed conversion leaves v as it was.
    v = std::move(result);
    return true;
}
} // namespace

bool pointListFromText(const String& s, std::vector<Vek_1_1::Vec3d<double>>& v) { return pointListFromTextImpl(s, v); }
bool pointListFromText(const String& s, std::vector<Vek_1_1::SVec2d<double>>& v) { return pointListFromTextImpl(s, v); }

} // namespace Tamv6m2p4i30t0
