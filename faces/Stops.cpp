// The engine's stop for an impossible state, in a face that has no display to show the stop alert on (a
// render farm, a pipeline): the alert's text on standard error, then the end of the process, as the alert
// would end it.
#include <cstdio>
#include <cstdlib>

#include "commonprocs.h"

void Terminate(ConstStr255Param Headline, ConstStr255Param Description)
{
    std::fprintf(stderr, "quillmarrow: %.*s %.*s\n", Headline ? (int)Headline[0] : 0,
                 Headline ? (const char *)Headline + 1 : "", Description ? (int)Description[0] : 0,
                 Description ? (const char *)Description + 1 : "");
    std::abort();
}
