// Saving the synthetic recorded sequence (300 frames, 60,000 features, 2,000
// targets) as a format-2 project with its record files, and reading it back.
#include "src/DataStructures/Sequence.h"
#include "tests/src/DataStructures/SyntheticSequence.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Holds the scratch folder and the synthetic sequence, which hangs in the shared model context.
// Keep one alive at a time: the folder name depends on the process id alone, so a second object
// would share it and the first destructor would delete it for both.
class ProjectFolder {
public:
    ProjectFolder()
        : m_dir(std::filesystem::temp_directory_path() / ("kyr_bench_project_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_dir);
        context()->setScanRepository(std::make_unique<ScanDataRepository>(m_dir));
        m_synthetic = kyrtest::buildSyntheticSequence(*context()->theRoot());
    }
    // Undoes the constructor's work in the shared context, so the next benchmark does not find
    // these scans under the root, and drops the repository before deleting the folder it was
    // given.
    ~ProjectFolder()
    {
        context()->theRoot()->rmChild(m_synthetic.scans.get());
        context()->setScanRepository(nullptr);
        std::filesystem::remove_all(m_dir);
    }
    static ModelContext* context() { return Models::instance().context(-1); }
    String projectFile() const { return String((m_dir / "project.kyrp").string()); }
    Sequence& sequence() const { return *m_synthetic.sequence; }

    // The project file and the record files; false on any failure.
    bool save() const
    {
        if (KyrFile::write(*context()->theRoot(), projectFile(), ModelFormat::Tagged, false) != 0) return false;
        // The casts give both pointers one type, which the braced list needs to be deduced.
        for (RecordFileObject* records : {static_cast<RecordFileObject*>(sequence().features()),
                                          static_cast<RecordFileObject*>(sequence().targets())}) {
            FileDataObject::FileInfo info;
            info.dataPath = records->getFileName(String(m_dir.string()), ScanDataRepository::ForWriting);
            // A changed checksum makes every save write the file again.
            std::filesystem::remove(info.dataPath.stringAnsi());
            if (records->save(&info) != 0) return false;
        }
        return true;
    }

private:
    std::filesystem::path m_dir;
    kyrtest::Synthetic m_synthetic;
};

// Building the sequence stays outside the timing; deleting the old record files inside save() is
// part of it.
void BM_SaveSequenceProject(benchmark::State& state)
{
    ProjectFolder project;
    for (auto _ : state)
        if (!project.save()) state.SkipWithError("save failed");
    // Items are features only: targets and frames add to the time but not to the count.
    state.SetItemsProcessed(state.iterations() * project.sequence().features()->size());
}
BENCHMARK(BM_SaveSequenceProject)->Unit(benchmark::kMillisecond);

// Saves once untimed, then reads into a fresh root each time, apart from the context's own. That
// root is released at the end of the loop body, so its destruction is timed too.
void BM_ReopenSequenceProject(benchmark::State& state)
{
    ProjectFolder project;
    if (!project.save()) state.SkipWithError("save failed");
    for (auto _ : state) {
        SmartPtr<RootObject> root(new RootObject());
        root->init();
        if (KyrFile::read(*root, project.projectFile()) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * project.sequence().features()->size());
}
BENCHMARK(BM_ReopenSequenceProject)->Unit(benchmark::kMillisecond);

} // namespace
