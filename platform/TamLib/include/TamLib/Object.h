// Objects of the host tree: an AttrContainer with a parent, children, the
// command attribute (token 1) and the host's action attribute (token 2).
// Writing a text into the command attribute runs changedNotify on the
// writing thread (an ordinary synchronous notification).
#pragma once

#include "TamLib/AttrContainer.h"
#include "VekBase/Vec.h"

#include <atomic>
#include <functional>

namespace Tamv6m2p4i30t0 {

class ScanDataRepository;

class Object : public AttrContainer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    Object();
    ~Object() override;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return BaseToken::Layer; }

    Object* getParent() const { return m_parent; }
    // The object this one hangs below: its parent, else the object that holds
    // it as a field (a sequence's frames); null at the top.
    Object* treeParent() const;
    // Adds `child` at the end (ChildFlag); refuses null, self, a child that has
    // a parent, or one of this object's ancestors.
    bool addChild(Vek_1_1::SmartPtr<Object> child, unsigned flags = 0);
    bool rmChild(Object* child, unsigned flags = 0);
    std::vector<Vek_1_1::SmartPtr<Object>> children() const;
    std::size_t childCount() const;
    Object* findChild(const Vek_1_1::String& name, const Vek_1_1::TamClass* cls = nullptr) const;
    // Calls `visitor` for every object below this one (depth first, this one
    // included when `includeSelf`) whose class derives from `cls`; stops when it returns false.
    void classTypeVisitor(const std::function<bool(Object&)>& visitor, const Vek_1_1::TamClass* cls,
                          bool includeSelf = true) const;

    Attr<Vek_1_1::String>* commandAttr() const;
    // Writes `text` into the command attribute (runs changedNotify here and now).
    void executeAction(const Vek_1_1::String& text);

    // The transform to the parent's coordinates; identity for objects without one.
    virtual Vek_1_1::Mat4d<double> getTrafoOut() const;
    virtual bool setTrafoOut(const Vek_1_1::Mat4d<double>& trafo, Observer* info = nullptr);
    // The transform that maps this object's coordinates into those of the
    // object it hangs below (treeParent): getTrafoOut unless a class stores
    // its transform the other way round.
    virtual Vek_1_1::Mat4d<double> getTrafoToParent() const { return getTrafoOut(); }
    // The transform from this object's coordinates into those of `target`
    // (the top of the tree, the model's root coordinates, when null). The
    // objects need not be in one line: both are taken to the top first.
    Vek_1_1::Mat4d<double> calcTrafoTo(const Object* target) const;

    // The object at the top of the tree this object is in (itself when nothing is above it).
    Object* findRoot() const;

    // The name shown in the host's tree: the display-name attribute, else the name.
    virtual Vek_1_1::String getDisplayName() const;
    // Shows the object as `name`: sets the display-name attribute and the name
    // (NameFlag::Display); IOMessages::NameTaken when a sibling has that name.
    virtual int setDisplayName(const Vek_1_1::String& name);
    // Whether the user may move the object (`first`: the new parent, `second`:
    // the object dropped on) or copy it under `target`.
    virtual bool mayMoveTo(const Object* first, const Object* second) const;
    virtual bool mayCopyTo(const Object* target) const;

    // The scan repository of the model context this object belongs to (null when none).
    ScanDataRepository* findScanRepository() const;
    int setName(const Vek_1_1::String& name, unsigned flags = NameFlag::Plain) override;
    // Whether the host keeps the object's name up to date itself (an
    // automatic name) or leaves the name it was given; nothing for null.
    static void setAutomaticName(Object* object, bool automatic);
    bool hasAutomaticName() const { return m_automaticName.load(); }

protected:
    int readElement(const std::string& keyword, ReadContext& context) override;
    int writeBody(WriteContext& context) const override;
    void adoptRead(AttrContainer& staging) override;

protected:
    // The objects classTypeVisitor walks into below this one: the children.
    virtual std::vector<Vek_1_1::SmartPtr<Object>> visitedChildren() const { return children(); }

private:
    mutable std::mutex m_childMutex;
    Object* m_parent = nullptr;
    std::vector<Vek_1_1::SmartPtr<Object>> m_children;
    std::atomic<bool> m_automaticName{false};
};

} // namespace Tamv6m2p4i30t0
