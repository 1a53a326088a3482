// Containers of attributes: declared attributes from the class tables, run-time
// attributes added by name, and fields (named child containers).
//
// Tokens: each class's table continues the tokens of its base (AttrContainer
// declares token 0 "name"); run-time attributes get the tokens after the last
// declared one, in the order they are added. Lookups of declared attributes
// take no lock; the run-time list is guarded by a reader/writer lock, so
// adding a run-time attribute while other threads read is safe.
#pragma once

#include "TamLib/Attr.h"
#include "TamLib/Attribute.h"
#include "TamLib/Observer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tamv6m2p4i30t0 {

class AttrContainer : public Observer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    struct Field {
        Vek_1_1::String name;
        Vek_1_1::SmartPtr<AttrContainer> container;
        unsigned flags = 0;
    };

    AttrContainer();
    ~AttrContainer() override;
    AttrContainer(const AttrContainer&) = delete;
    AttrContainer& operator=(const AttrContainer&) = delete;

    // Creates the declared attributes (each class: its base's init first, then
    // createAttributes with its own table, inside BlockUpdateObservers) and
    // copies the source's values unless createType is CreateType::NoSource.
    virtual void init(int createType = CreateType::Default, const AttrContainer* source = nullptr);
    void createAttributes(const AttrTable& table, int createType, const AttrContainer* source);
    // Highest declared token of the object's class.
    virtual std::uint32_t getLastAttrToken() const;

    // A new object of the class registered under `className`, initialised; null when unknown.
    static Vek_1_1::SmartPtr<AttrContainer> createByClassName(const Vek_1_1::String& className);
    // A new object of this object's class (CreateType::NoSource: defaults only).
    virtual Vek_1_1::SmartPtr<AttrContainer> duplicate(int createType = CreateType::Copy) const;

    // Run-time attributes. addAttribute gives the attribute its token and
    // location; it refuses (kMissing) a null attribute or a name already used.
    std::uint32_t addAttribute(Vek_1_1::SmartPtr<Attribute> attribute, const Vek_1_1::String& name);
    void rmAllCustomAttributes();
    std::size_t customAttributeCount() const;

    virtual std::uint32_t getAttrToken(const Vek_1_1::String& name) const;  // KeyTable::kMissing when none
    virtual Vek_1_1::String getAttrName(std::uint32_t token) const;
    virtual const AttrDefinition* getAttrDefinition(std::uint32_t token) const;
    Attribute* getAttribute(std::uint32_t token) const;
    // Name lookup: the token of the name, then inqObserver for other names.
    Attribute* findAttribute(const Vek_1_1::String& name) const;
    template <class A>
    A* findAttr(const Vek_1_1::String& name) const
    {
        return dynamic_cast<A*>(findAttribute(name));
    }
    // An observer known by name besides the attributes (none by default).
    virtual Observer* inqObserver(const Vek_1_1::String& name) const;
    // Visits declared then run-time attributes until the visitor returns false.
    void attributeVisitor(const std::function<bool(Attribute&)>& visitor) const;

    Vek_1_1::String getName() const;
    virtual int setName(const Vek_1_1::String& name, unsigned flags = NameFlag::Plain);

    // Fields.
    AttrContainer* getField(const Vek_1_1::String& name) const;
    bool addField(Vek_1_1::SmartPtr<AttrContainer> child, const Vek_1_1::String& name, unsigned flags = 0);
    bool rmField(const Vek_1_1::String& name);
    bool rmField(const AttrContainer* child);
    std::vector<Field> fields() const;
    void rmAllCustomFields();
    AttrContainer* getOwner() const { return m_owner; }

    // Hook used when reading a field or child: may refuse a class (default: accept).
    virtual bool checkCreateField(const Vek_1_1::String& className) const;

    // Generic persistence of the whole container block (ModelFormat.h). On
    // any error nothing in this object changes.
    virtual int readFrom(ReadContext& context);
    virtual int writeTo(WriteContext& context) const;

protected:
    // Reads the entries after the block header, up to the end of the block.
    virtual int readBody(ReadContext& context);
    virtual int writeBody(WriteContext& context) const;
    // A keyword of the class's own elements; the default refuses it.
    virtual int readElement(const std::string& keyword, ReadContext& context);
    virtual void writeElements(WriteContext&) const {}
    // Takes over what a successful readFrom read into `staging` (an object of
    // the same class). Classes with elements move their data and call the base.
    virtual void adoptRead(AttrContainer& staging);

    // Adds a declared attribute (used by createAttributes).
    void placeDeclared(Vek_1_1::SmartPtr<Attribute> attribute);

private:
    int readAttributeEntry(ReadContext& context);
    int readFieldEntry(ReadContext& context);
    Vek_1_1::SmartPtr<AttrContainer> readContainerBlock(ReadContext& context, int& result);
    // Removes the first field that matches.
    bool eraseField(const std::function<bool(const Field&)>& match);

    std::vector<const AttrTable*> m_tables;                  // class chain, base first
    std::vector<Vek_1_1::SmartPtr<Attribute>> m_declared;    // by token; null for gaps
    mutable std::shared_mutex m_runtimeMutex;
    std::vector<Vek_1_1::SmartPtr<Attribute>> m_runtime;
    std::unordered_map<Vek_1_1::String, std::uint32_t> m_runtimeByName;
    // The fields in their order, with sets of their children and names so
    // that an add checks for a repeat in constant time.
    std::vector<Field> m_fields;
    std::unordered_set<const AttrContainer*> m_fieldChildren;
    std::unordered_map<Vek_1_1::String, AttrContainer*> m_fieldsByName;  // named fields only
    AttrContainer* m_owner = nullptr;
    std::vector<Vek_1_1::String> m_readNames;  // attributes met by the last readBody

    friend class Object;
};

// Reads or writes a whole file in a model format; on failure `message` tells
// the file, line and cause.
int readModelFile(AttrContainer& target, const std::filesystem::path& path, ModelFormat::Format format,
                  std::string* message = nullptr);
int writeModelFile(const AttrContainer& source, const std::filesystem::path& path, ModelFormat::Format format,
                   std::string* message = nullptr);

} // namespace Tamv6m2p4i30t0
