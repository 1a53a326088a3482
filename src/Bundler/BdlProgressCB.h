// Progress of a sequence bundle adjustment: posts "%d of max. %d Steps." for
// the first ten iterations, every tenth and the last ten, and shows the
// intermediate poses every tenth iteration. The posting channel's status
// (non-zero: the user asked to stop) ends the solver.
#pragma once

#include <functional>

#include "src/Bundler/LevenbergMarquardtParameter.h"

namespace Tamv6m2p4i30t0 {

class Variables;

class BdlProgressCB : public ProgressCB {
public:
    // post(step, maxSteps) -> channel status; show(current) writes intermediate poses.
    using Post = std::function<int(unsigned step, unsigned maxSteps)>;
    using Show = std::function<void(const Variables& current)>;

    BdlProgressCB(Post post, Show show) : m_post(std::move(post)), m_show(std::move(show)) {}

    int progress(unsigned iteration, unsigned maxIterations, double error, double startError,
                 Variables* current) override;

    // Whether iteration k (counted from 0) posts its step k + 1.
    static bool posts(unsigned k, unsigned maxIterations) noexcept;
    // Whether iteration k shows the intermediate poses.
    static bool shows(unsigned k) noexcept { return k > 0 && k % 10 == 0; }

private:
    Post m_post;
    Show m_show;
};

} // namespace Tamv6m2p4i30t0
