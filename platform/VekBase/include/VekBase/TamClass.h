// Class records and the process-wide class registry.
//
// Every class that the host may create by name owns one TamClass, built the
// first time its static Class() accessor runs (a function-local static, so
// registration never depends on the order of static initialisers). Building
// the record registers it under its name; TamClass::create makes a new object
// of a registered class from its name alone.
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <functional>
#include <vector>

namespace Vek_1_1 {

class BaseNode;
class TamClass;

// A library's identity: owner of class records, commands and resources.
class Module {
public:
    explicit Module(String name);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    ~Module();

    const String& name() const { return m_name; }
    void* instance() const { return m_instance; }
    bool isInitialised() const { return m_initialised; }
    void internalInit(void* instance);
    void internalTerm();

    // Text resources by id (see String::loadFromResource).
    void addStringResource(unsigned int id, String text);
    String stringResource(unsigned int id) const;  // null when missing

    // The module of the host environment itself.
    static Module& host();

private:
    struct Resources;
    String m_name;
    void* m_instance = nullptr;
    bool m_initialised = false;
    Resources* m_resources;
};

class TamClass {
public:
    using Factory = std::function<SmartPtr<BaseNode>()>;

    // Registers the record under `name`; `factory` may be empty for abstract classes.
    TamClass(String name, const TamClass* parent, Module* module, Factory factory = {});
    TamClass(const TamClass&) = delete;
    TamClass& operator=(const TamClass&) = delete;
    virtual ~TamClass();

    const String& name() const { return m_name; }
    const TamClass* parent() const { return m_parent; }
    Module* module() const { return m_module; }
    bool isAbstract() const { return !m_factory; }

    // True for this class and every class derived from it.
    bool isDerivedFrom(const TamClass* base) const;

    // A new object of this class; null for abstract classes.
    virtual SmartPtr<BaseNode> create() const;
    virtual void initClassStatics() {}
    virtual void clearClassStatics() {}

    // Registry: the record registered under `name`, or null.
    static const TamClass* find(const String& name);
    // A new object of the class registered under `name`; null when unknown or abstract.
    static SmartPtr<BaseNode> create(const String& name);
    static std::vector<const TamClass*> registered();

private:
    String m_name;
    const TamClass* m_parent;
    Module* m_module;
    Factory m_factory;
};

// Builds the record of a concrete class T, creating objects with `new T()`.
template <class T>
class ClassCreator : public TamClass {
public:
    ClassCreator(String name, const TamClass* parent, Module* module = &Module::host())
        : TamClass(std::move(name), parent, module, [] { return SmartPtr<BaseNode>(new T()); })
    {
    }
};

// Record of an abstract class (no factory).
class AbstractClass : public TamClass {
public:
    AbstractClass(String name, const TamClass* parent, Module* module = &Module::host())
        : TamClass(std::move(name), parent, module)
    {
    }
};

} // namespace Vek_1_1

// Declares the class-record accessors inside a class body.
#define VEK_DECLARE_CLASS()                           \
public:                                               \
    static ::Vek_1_1::TamClass* Class();              \
    const ::Vek_1_1::TamClass* getClassType() const override;

// Defines them in one source file: the record is built on first use.
#define VEK_DEFINE_CLASS(Type, NameText, ParentType)                                          \
    ::Vek_1_1::TamClass* Type::Class()                                                        \
    {                                                                                         \
        static ::Vek_1_1::ClassCreator<Type> record(NameText, ParentType::Class());           \
        return &record;                                                                       \
    }                                                                                         \
    const ::Vek_1_1::TamClass* Type::getClassType() const { return Class(); }

#define VEK_DEFINE_ABSTRACT_CLASS(Type, NameText, ParentType)                                 \
    ::Vek_1_1::TamClass* Type::Class()                                                        \
    {                                                                                         \
        static ::Vek_1_1::AbstractClass record(NameText, ParentType::Class());                \
        return &record;                                                                       \
    }                                                                                         \
    const ::Vek_1_1::TamClass* Type::getClassType() const { return Class(); }
