// Unit bandedPass: work on the rows of a large frame shared out in bands among the threads of one small,
// bounded pool, which every filter in the module shares: hosts that run many filters at once (MLT runs one
// a track, each on threads of its own) get at most the pool's threads more, never one pool a filter.
#ifndef QUILLMARROW_BANDEDPASS_H
#define QUILLMARROW_BANDEDPASS_H

#include <Platform/MacTypes.h>

// Work on rows [FirstRow, FirstRow + RowCount) of a frame; bands never overlap, so that the rows of a band
// are its own to write.
typedef void (*BandProc)(void *Context, SInt32 FirstRow, SInt32 RowCount);

// Runs Proc over rows [0, Height) and returns when every band is done. The calling thread works on bands
// too, so that the call costs no thread switch when the pool is busy with other frames. RowBytes says what
// a row costs: a frame under about 16 MiB is one band on the calling thread, where waking threads would
// cost more than they save. Bands start at multiples of 16 rows, so that a band of packed rows begins on a
// 64-byte line.
void RunInBands(SInt32 Height, SInt64 RowBytes, BandProc Proc, void *Context);

// Threads that can work on one frame: the pool's and the caller's (1 to 8, at most the processors).
SInt32 BandThreads(void);

// For tests: bands of at least about Bytes bytes (0: the default), so that small frames are banded too.
void BandedPassSetBandBytes(SInt64 Bytes);

#endif
