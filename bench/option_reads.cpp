// Option reads on the per-frame path: a declared attribute versus a named
// (run-time) option, read by 7 threads while one thread keeps writing.
#include "src/Base/AttrAccess.h"

#include "TamLib/TreeObjects.h"

#include <benchmark/benchmark.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class BenchOptions : public Container {
public:
    static Vek_1_1::TamClass* Class()
    {
        // The record is built on the first call, with the base's class record as its parent
        // argument, so the base's record exists before this one.
        static Vek_1_1::ClassCreator<BenchOptions> record(String(L"BenchOptions"), Container::Class());
        return &record;
    }
    const Vek_1_1::TamClass* getClassType() const override { return Class(); }
    static const AttrTable& attrTable()
    {
        static const AttrTable table({{5, String(L"trackingMaxFeatures"), AttrType::Int32, 0},
                                      {6, String(), AttrType::RunTime, AttrDefFlag::TableEnd}});
        return table;
    }
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override
    {
        Container::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    // Matches the one declared row, token 5; the row with token 6 only ends the table.
    std::uint32_t getLastAttrToken() const override { return 5; }
};

BenchOptions& options()
{
    // Threads that arrive together wait here until one of them has filled the object, and then all
    // share it.
    static SmartPtr<BenchOptions> o = [] {
        SmartPtr<BenchOptions> p(new BenchOptions());
        p->init();
        for (int i = 0; i < 380; ++i) getOptionByName(*p, String(L"named") + Vek_1_1::toText(i), i);
        return p;
    }();
    return *o;
}

template <bool Declared>
void OptionRead(benchmark::State& state)
{
    BenchOptions& o = options();
    // "named200" is among the 380 names read in options(), with 200 as default.
    const String key = Declared ? String(L"trackingMaxFeatures") : String(L"named200");
    if (state.thread_index() == 0) {  // the writer
        int v = 0;
        // The mask keeps values within 0 to 1023: v = 1023 writes 1023, v = 1024 writes 0.
        for (auto _ : state) setOptionByName(o, key, ++v & 1023);
        return;
    }
    long sum = 0;
    for (auto _ : state) {
        sum += getOptionByName(o, key, 0);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// Eight threads make one writer and seven readers, and the row's time covers both kinds of
// iteration.
BENCHMARK(OptionRead<true>)->Name("OptionRead/declared")->Threads(8)->UseRealTime();
BENCHMARK(OptionRead<false>)->Name("OptionRead/named")->Threads(8)->UseRealTime();
