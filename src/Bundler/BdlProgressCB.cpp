/*
 * Filters the solver's iterations down to those worth showing or posting, and hands back the
 * post's status.
 */
#include "src/Bundler/BdlProgressCB.h"

#include "src/Bundler/Variables.h"

namespace Tamv6m2p4i30t0 {

bool BdlProgressCB::posts(unsigned k, unsigned maxIterations) noexcept
{
    // The comparison is signed because maxIterations may be below 10: with 5 the bound is -5 and
    // all iterations post, whereas an unsigned difference would wrap.
    return k < 10 || k % 10 == 9 || static_cast<long long>(k) > static_cast<long long>(maxIterations) - 10;
}

int BdlProgressCB::progress(unsigned iteration, unsigned maxIterations, double, double, Variables* current)
{
    if (shows(iteration) && current && m_show) m_show(*current);
    if (!posts(iteration, maxIterations) || !m_post) return 0;
    return m_post(iteration + 1, maxIterations);
}

} // namespace Tamv6m2p4i30t0
