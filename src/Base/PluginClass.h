// Class records of the plug-in's own classes: named after the class, with
// the plug-in module, built on the first Class() call.
#pragma once

#include "src/Base/PluginServices.h"

#include "VekBase/TamClass.h"

#define KYR_DECLARE_PLUGIN_CLASS()               \
public:                                          \
    static ::Vek_1_1::TamClass* Class();         \
    const ::Vek_1_1::TamClass* getClassType() const override;

#define KYR_DEFINE_PLUGIN_CLASS(Type, NameText, ParentType)                                           \
    ::Vek_1_1::TamClass* Type::Class()                                                                \
    {                                                                                                 \
        static ::Vek_1_1::ClassCreator<Type> record(::Vek_1_1::String(NameText), ParentType::Class(), \
                                                    &PluginServices::resourceModule());                    \
        return &record;                                                                               \
    }                                                                                                 \
    const ::Vek_1_1::TamClass* Type::getClassType() const { return Class(); }
