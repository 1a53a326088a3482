// Attributes of the host object model and the rows of class attribute tables.
#pragma once

#include "TamLib/HostValues.h"
#include "TamLib/ModelFormat.h"
#include "TamLib/Observer.h"
#include "TamBase/KeyTable.h"
#include "VekBase/String.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class AttrContainer;

// One row of a class's attribute table, and one record per named option.
struct AttrDefinition {
    AttrDefinition(std::uint32_t token_, const Vek_1_1::String& name_, std::uint32_t type_, std::uint32_t flags_)
        : token(token_), name(name_), type(type_), flags(flags_)
    {
    }
    std::uint32_t token;
    Vek_1_1::String name;
    std::uint32_t type;
    std::uint32_t flags;
};

// A class's declared attributes: rows in token order, ended by the row
// {last own token + 1, null, 54, 1}. Built once per class (a function-local
// static), with its name -> token map.
class AttrTable {
public:
    explicit AttrTable(std::vector<AttrDefinition> rows);
    const std::vector<AttrDefinition>& rows() const { return m_rows; }  // without the end row
    std::uint32_t lastToken() const { return m_lastToken; }
    std::uint32_t tokenOf(const Vek_1_1::String& name) const { return m_keys.keyToToken(name); }
    const AttrDefinition* row(std::uint32_t token) const;

private:
    std::vector<AttrDefinition> m_rows;
    std::uint32_t m_lastToken = 0;
    KeyTable m_keys;
};

class Attribute : public Observer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    std::uint32_t token() const { return m_token; }
    void setToken(std::uint32_t token) { m_token = token; }
    std::uint16_t flags() const { return m_flags; }
    void setFlags(std::uint16_t flags) { m_flags = flags; }
    bool hasFlag(std::uint16_t flag) const { return (m_flags & flag) != 0; }
    const Vek_1_1::String& name() const { return m_name; }
    void setName(const Vek_1_1::String& name) { m_name = name; }
    // The attribute code of its value (HostValues.h AttrType).
    virtual std::uint32_t typeCode() const = 0;

    // The container that holds the attribute (for every token).
    virtual AttrContainer* getLocation(std::uint32_t token = ~0u) const { (void)token; return m_location; }
    virtual bool setLocation(AttrContainer* location) { m_location = location; return true; }

    // Persistence of one attribute block (ModelFormat.h).
    virtual int readFrom(ReadContext& context);
    virtual int writeTo(WriteContext& context) const;
    virtual int readValue(ReadContext& context) = 0;
    virtual void writeValue(WriteContext& context) const = 0;
    virtual bool isZero() const = 0;
    virtual void setZero() = 0;

    virtual Vek_1_1::SmartPtr<Attribute> duplicate(int createType, bool plain) const = 0;
    // Copies the value without notifications (converting through text between types).
    virtual void copyValueFrom(const Attribute& other) = 0;
    virtual bool isEqual(const Attribute& other) const = 0;
    bool isDifferent(const Attribute& other) const { return !isEqual(other); }

    // Notifies the location's changedNotify and then the observers (not
    // while observing is blocked on this thread).
    virtual void touch(Observer* observer, void* data);
    // Asks the change-request observers (toChangeNotify).
    void preTouch(Observer* observer, void* data);
    virtual bool setValueFromString(const Vek_1_1::String& text, Observer* observer, void* data) = 0;
    virtual Vek_1_1::String getValueAsString() const = 0;

    // Host states (per thread unless said otherwise).
    static bool isObservingBlocked();
    static bool isCachedAttributePending();
    static void setIsCachedAttributePending(bool pending);
    static int& transactionState();
    // Modified listeners (process-wide): told before a value really changes.
    using ModifiedListener = std::function<void(Attribute&, Observer*, void*)>;
    static int addModifiedListener(ModifiedListener listener);
    static void removeModifiedListener(int id);
    static bool isAnyModifiedListenerExisting();
    void informModifiedListeners(Observer* observer, void* data);

protected:
    Attribute() = default;


private:
    std::uint32_t m_token = ~0u;
    std::uint16_t m_flags = 0;
    Vek_1_1::String m_name;
    AttrContainer* m_location = nullptr;
};

// Creates an attribute of a type code (null for unknown codes).
Vek_1_1::SmartPtr<Attribute> createAttributeOfType(std::uint32_t typeCode, bool custom);

} // namespace Tamv6m2p4i30t0
