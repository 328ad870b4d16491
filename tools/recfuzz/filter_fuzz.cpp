// Fuzz target of the filter coefficient files: any text is parsed; a group
// that is taken has only finite values, passes the working-filter check and
// runs without undefined behaviour on a step and an impulse.
#include "tools/recfuzz/fuzzcheck.h"
#include "core/filtercoeffs.h"
#include "recorder/iirfilter.h"
#include "recorder/signalpath.h"

#include <QByteArray>
#include <cmath>

using namespace sirmon;

namespace {

using fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    FilterCoeffs g = DefaultFilterHPCoeffs;
    QString why;
    if (!parseFilterFile(text, &g, &why)) {
        check(!why.isEmpty(), "refusal without a reason");
        check(g == DefaultFilterHPCoeffs, "refusal changed the group");
        return 0;
    }
    check(filterCoeffsProblem(g).isEmpty(), "a taken group fails the check");
    check(std::isfinite(double(g.gain)) && g.gain != 0, "a taken gain is unusable");
    IirState st{};
    for (int i = 0; i < 2000; ++i)
        (void)iirStep(g, st, i == 0 ? 100000 : (i < 1000 ? 1000 : -1000));
    return 0;
}
