// Unit bandedPass: one pool of worker threads, started on first use, and a list of the frames being worked
// on. A caller puts its frame on the list, wakes the workers, and takes bands itself until none is left;
// workers take bands of any frame on the list. Each band is counted when done; the caller returns when
// all of its frame's are.
#include "bandedPass.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Measured here: a 1080p frame (8 MiB of RGBA) costs more in two bands than in one, a 4K one less in four.
const SInt64 kDefaultBandBytes = 8 << 20;
const SInt32 kMaxThreads = 8;
const SInt32 kBandRowStep = 16;

typedef struct BandJob {
    BandProc Proc;
    void *Context;
    SInt32 Height;
    SInt32 BandRows;
    SInt32 Bands;
    SInt32 Next;  // the next band to take, under lgLock
    SInt32 Done;  // bands finished, under lgLock
} BandJob;

std::mutex lgLock;
std::condition_variable lgWork, lgDone;
std::list<BandJob *> lgJobs;  // frames with bands not yet taken
std::vector<std::thread> lgWorkers;
bool lgStarted = false, lgStopping = false;
std::atomic<SInt64> lgBandBytes{kDefaultBandBytes};

SInt32 ThreadsWanted()
{
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0)
        n = 1;
    return (SInt32)std::min<unsigned>(n, kMaxThreads);
}

// Takes the next band of Job (with the lock held): false when all are taken.
bool TakeBand(BandJob *Job, SInt32 *First, SInt32 *Rows)
{
    if (Job->Next >= Job->Bands)
        return false;
    const SInt32 band = Job->Next++;
    if (Job->Next >= Job->Bands)
        lgJobs.remove(Job);
    *First = band * Job->BandRows;
    *Rows = std::min(Job->BandRows, Job->Height - *First);
    return true;
}

void RunBand(std::unique_lock<std::mutex> &Held, BandJob *Job, SInt32 First, SInt32 Rows)
{
    Held.unlock();
    Job->Proc(Job->Context, First, Rows);
    Held.lock();
    if (++Job->Done == Job->Bands)
        lgDone.notify_all();
}

void Worker()
{
    std::unique_lock<std::mutex> held(lgLock);
    for (;;) {
        lgWork.wait(held, [] { return lgStopping || !lgJobs.empty(); });
        if (lgStopping)
            return;
        BandJob *job = lgJobs.front();
        SInt32 first, rows;
        if (TakeBand(job, &first, &rows))
            RunBand(held, job, first, rows);
    }
}

// Joins the workers when the module is unloaded or the process ends, before the code they run is gone.
struct PoolKeeper {
    ~PoolKeeper()
    {
        {
            std::lock_guard<std::mutex> hold(lgLock);
            lgStopping = true;
        }
        lgWork.notify_all();
        for (std::thread &t : lgWorkers)
            if (t.joinable())
                t.join();
    }
} lgKeeper;

// Starts the workers on first use (with the lock held); a thread that cannot be started leaves fewer.
void StartPool()
{
    if (lgStarted)
        return;
    lgStarted = true;
    for (SInt32 i = 1; i < ThreadsWanted(); i++) {
        try {
            lgWorkers.emplace_back(Worker);
        } catch (...) {
            break;
        }
    }
}

}  // namespace

SInt32 BandThreads(void)
{
    return ThreadsWanted();
}

void BandedPassSetBandBytes(SInt64 Bytes)
{
    lgBandBytes = Bytes > 0 ? Bytes : kDefaultBandBytes;
}

void RunInBands(SInt32 Height, SInt64 RowBytes, BandProc Proc, void *Context)
{
    if (Proc == nullptr || Height <= 0)
        return;
    const SInt64 bandBytes = lgBandBytes;
    const SInt64 frameBytes = (RowBytes > 0 ? RowBytes : 1) * (SInt64)Height;
    SInt32 bands = (SInt32)std::min<SInt64>(ThreadsWanted(), frameBytes / bandBytes);
    if (bands > 1) {
        // Whole steps of rows a band, as even as they come.
        SInt32 steps = (Height + kBandRowStep - 1) / kBandRowStep;
        bands = std::min(bands, steps);
        SInt32 bandRows = ((steps + bands - 1) / bands) * kBandRowStep;
        bands = (Height + bandRows - 1) / bandRows;
        if (bands > 1) {
            BandJob job = {Proc, Context, Height, bandRows, bands, 0, 0};
            std::unique_lock<std::mutex> held(lgLock);
            StartPool();
            if (!lgWorkers.empty() && !lgStopping) {
                lgJobs.push_back(&job);
                lgWork.notify_all();
                SInt32 first, rows;
                while (TakeBand(&job, &first, &rows))
                    RunBand(held, &job, first, rows);
                lgDone.wait(held, [&] { return job.Done == job.Bands; });
                return;
            }
        }
    }
    Proc(Context, 0, Height);
}
