// Carbon events: event records with typed parameters, targets, handlers and their dispatch.
#include "ToolboxInternal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace {

// Last stop for each dispatched event: handlers installed here run after those of the control and
// window. InstallEventHandler accepts this target without the live check it makes for window and
// control targets.
OpaqueEventTargetRef gAppTarget;
// Holds handlers that are still attached to a target. Callers pass raw references back, so the
// functions taking one look it up here before reading through it, and a removed handler yields
// paramErr.
std::set<OpaqueEventHandlerRef *> gLiveHandlers;
// A count rather than a flag, because handlers can send further events and Busy objects can nest.
// It returns to zero only when the outermost one ends.
int gDispatchDepth = 0;

// The shared pointer keeps a handler's record alive while a chain refers to it, even if the
// handler is removed halfway through.
struct Entry {
    std::shared_ptr<OpaqueEventHandlerRef> handler;  // null for a class handler
    EventHandlerUPP proc = nullptr;
    void *userData = nullptr;
};

// The list of handlers is fixed before the first one runs. Handlers or event types added during
// the dispatch take effect from the next one.
struct Chain {
    std::vector<Entry> entries;
    EventRef event = nullptr;
};

// Walks backwards so that the newest handler runs first: after installing A and then B, the chain
// holds B, A.
void AddTargetHandlers(Chain &chain, OpaqueEventTargetRef *target, UInt32 cls, UInt32 kind) {
    for (auto it = target->handlers.rbegin(); it != target->handlers.rend(); ++it)
        if ((*it)->Takes(cls, kind)) chain.entries.push_back(Entry{*it, (*it)->proc, (*it)->userData});
}

bool ClassTakes(const tb::ClassRec &c, UInt32 cls, UInt32 kind) {
    for (const EventTypeSpec &t : c.types)
        if (t.eventClass == cls && t.eventKind == kind) return true;
    return false;
}

// Integer types of the same size read as each other.
bool TypesMatch(EventParamType stored, EventParamType wanted) {
    if (wanted == typeWildCard || stored == wanted) return true;
    auto family = [](EventParamType t) {
        switch (t) {
            case typeSInt16: case typeControlPartCode: return 2;
            case typeSInt32: case typeUInt32: return 4;
            default: return 0;
        }
    };
    // Family 0 means "no family" and must be excluded, or two unrelated types would match as 0 ==
    // 0. A stored typeSInt32 read as typeUInt32 gives 4 == 4 and matches.
    return family(stored) != 0 && family(stored) == family(wanted);
}

}  // namespace

// Lives on the stack of RunFrom, so a handler may use it only until it returns. The index marks
// the handler's place in the chain, from which CallNextEventHandler continues.
struct OpaqueEventHandlerCallRef {
    Chain *chain;
    size_t index;
    bool calledNext;
};

namespace {
// Runs the chain from position i until a handler gives a final answer. It is re-entered through
// CallNextEventHandler, so several calls can be working on the same chain at once.
OSStatus RunFrom(Chain &chain, size_t i) {
    for (; i < chain.entries.size(); ++i) {
        Entry &e = chain.entries[i];
        if (e.handler && !e.handler->target) continue;  // removed while the event was on its way
        if (!e.proc) continue;
        OpaqueEventHandlerCallRef call{&chain, i, false};
        OSStatus r = e.proc(&call, chain.event, e.userData);
        // After a handler has called the next one, the rest of the chain has already run. Going on
        // here would run it twice, so even eventNotHandledErr is final then.
        if (r != eventNotHandledErr || call.calledNext) return r;
    }
    return eventNotHandledErr;
}
}  // namespace

bool OpaqueEventHandlerRef::Takes(UInt32 cls, UInt32 kind) const {
    for (const EventTypeSpec &t : types)
        if (t.eventClass == cls && t.eventKind == kind) return true;
    return false;
}

namespace tb {

// Builds the whole chain first, in the order control, control class, owning window, application,
// and then runs it. An event sent to a window starts at the window, and one sent to the
// application uses that target alone.
OSStatus Dispatch(EventRef event, OpaqueEventTargetRef *target) {
    if (!event || !target) return paramErr;
    Chain chain;
    chain.event = event;
    UInt32 cls = event->eventClass, kind = event->eventKind;
    OpaqueEventTargetRef *t = target;
    if (t->kind == TargetKind::Control) {
        AddTargetHandlers(chain, t, cls, kind);
        ControlRef c = t->control;
        if (c && c->cls && ClassTakes(*c->cls, cls, kind))
            chain.entries.push_back(Entry{nullptr, c->cls->handler, c->cls->userData});
        // A control without a live owner window passes its events straight to the application.
        t = (c && IsLiveWindow(c->owner)) ? &c->owner->target : &gAppTarget;
    }
    if (t->kind == TargetKind::Window) {
        AddTargetHandlers(chain, t, cls, kind);
        t = &gAppTarget;
    }
    AddTargetHandlers(chain, &gAppTarget, cls, kind);
    ++gDispatchDepth;
    // Holds a reference of its own, so a handler that releases the event cannot destroy it while
    // the chain still uses it.
    RetainEvent(event);
    OSStatus r = RunFrom(chain, 0);
    ReleaseEvent(event);
    --gDispatchDepth;
    return r;
}

// Handlers are detached before the list drops them. A running chain may still share them, and
// RunFrom recognises them by the null target and skips them.
void ClearTarget(OpaqueEventTargetRef *target) {
    for (auto &h : target->handlers) {
        h->target = nullptr;
        gLiveHandlers.erase(h.get());
    }
    target->handlers.clear();
}

// Also true while a Busy object exists, even if no event is being dispatched.
bool Dispatching() { return gDispatchDepth > 0; }
Busy::Busy() { ++gDispatchDepth; }
Busy::~Busy() { --gDispatchDepth; }

EventRef NewEvent(UInt32 cls, UInt32 kind) {
    EventRef e = nullptr;
    CreateEvent(nullptr, cls, kind, GetCurrentEventTime(), 0, &e);
    return e;
}

void SetParam(EventRef e, EventParamName name, EventParamType type, const void *data, size_t size) {
    SetEventParameter(e, name, type, UInt32(size), data);
}

}  // namespace tb

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { return userRoutine; }
void DisposeEventHandlerUPP(EventHandlerUPP) {}

EventTargetRef GetApplicationEventTarget(void) { return &gAppTarget; }

// Liveness is checked before the window is touched, so a closed window gives a null target.
EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
    return tb::IsLiveWindow(inWindow) ? &inWindow->target : nullptr;
}

EventTargetRef GetControlEventTarget(ControlRef inControl) {
    return tb::IsLiveControl(inControl) ? &inControl->target : nullptr;
}

// The target owns the handler. The reference handed out is a plain pointer that stays good until
// the handler is removed or its target is cleared. An empty type list is accepted, and types can
// be added later.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, UInt32 inNumTypes,
                             const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef) {
    if (outRef) *outRef = nullptr;
    if (!inTarget || !inHandler || (inNumTypes > 0 && !inList)) return paramErr;
    if (inTarget != &gAppTarget) {
        bool live = (inTarget->kind == tb::TargetKind::Window && tb::IsLiveWindow(inTarget->window)) ||
                    (inTarget->kind == tb::TargetKind::Control && tb::IsLiveControl(inTarget->control));
        if (!live) return paramErr;
    }
    auto h = std::make_shared<OpaqueEventHandlerRef>();
    h->proc = inHandler;
    h->types.assign(inList, inList + inNumTypes);
    h->userData = inUserData;
    h->target = inTarget;
    inTarget->handlers.push_back(h);
    gLiveHandlers.insert(h.get());
    if (outRef) *outRef = h.get();
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
    if (!inHandlerRef || !gLiveHandlers.count(inHandlerRef)) return paramErr;
    // The target is read before it is cleared below, since it is needed to find the list that owns
    // the handler. Erasing from that list comes last because it may free the handler.
    OpaqueEventTargetRef *t = inHandlerRef->target;
    gLiveHandlers.erase(inHandlerRef);
    inHandlerRef->target = nullptr;
    if (t) {
        auto &v = t->handlers;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const auto &h) { return h.get() == inHandlerRef; }), v.end());
    }
    return noErr;
}

// Adding a type twice is harmless: the handler still enters a chain once, and
// RemoveEventTypesFromHandler takes out both copies.
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, UInt32 inNumTypes, const EventTypeSpec *inList) {
    if (!inHandlerRef || !gLiveHandlers.count(inHandlerRef) || (inNumTypes && !inList)) return paramErr;
    inHandlerRef->types.insert(inHandlerRef->types.end(), inList, inList + inNumTypes);
    return noErr;
}

OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, UInt32 inNumTypes, const EventTypeSpec *inList) {
    if (!inHandlerRef || !gLiveHandlers.count(inHandlerRef) || (inNumTypes && !inList)) return paramErr;
    auto &v = inHandlerRef->types;
    for (UInt32 i = 0; i < inNumTypes; ++i)
        v.erase(std::remove_if(v.begin(), v.end(),
                               [&](const EventTypeSpec &t) {
                                   return t.eventClass == inList[i].eventClass && t.eventKind == inList[i].eventKind;
                               }),
                v.end());
    return noErr;
}

OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
    if (!inCallRef || !inCallRef->chain) return paramErr;
    // Set before the rest of the chain runs, so that RunFrom stops at this handler whatever it
    // returns afterwards.
    inCallRef->calledNext = true;
    if (inEvent && inEvent != inCallRef->chain->event) {
        // A handler passing another event on: that event goes down the same chain.
        EventRef saved = inCallRef->chain->event;
        inCallRef->chain->event = inEvent;
        OSStatus r = RunFrom(*inCallRef->chain, inCallRef->index + 1);
        // Put back so that the calling handler's chain carries its own event again.
        inCallRef->chain->event = saved;
        return r;
    }
    return RunFrom(*inCallRef->chain, inCallRef->index + 1);
}

OSStatus CreateEvent(CFAllocatorRef, UInt32 inClassID, UInt32 inKind, EventTime inWhen, UInt32, EventRef *outEvent) {
    if (!outEvent) return paramErr;
    auto *e = new OpaqueEventRef();
    e->eventClass = inClassID;
    e->eventKind = inKind;
    e->when = inWhen;
    *outEvent = e;
    return noErr;
}

EventRef RetainEvent(EventRef inEvent) {
    if (inEvent) ++inEvent->refCount;
    return inEvent;
}

// The event is deleted when its last reference goes, so each RetainEvent needs one matching
// release.
void ReleaseEvent(EventRef inEvent) {
    if (inEvent && --inEvent->refCount == 0) delete inEvent;
}

UInt32 GetEventClass(EventRef inEvent) { return inEvent ? inEvent->eventClass : 0; }
UInt32 GetEventKind(EventRef inEvent) { return inEvent ? inEvent->eventKind : 0; }

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType *outActualType, UInt32 inBufferSize, UInt32 *outActualSize, void *outData) {
    if (!inEvent) return paramErr;
    auto it = inEvent->params.find(inName);
    if (it == inEvent->params.end()) return eventParameterNotFoundErr;
    const tb::Param &p = it->second;
    if (!TypesMatch(p.type, inDesiredType)) return paramErr;
    if (outActualType) *outActualType = p.type;
    if (outActualSize) *outActualSize = UInt32(p.bytes.size());
    // A null buffer asks only for type and size. For an 8-byte parameter the size comes back as 8;
    // a 4-byte buffer then gives paramErr, with the size already filled in.
    if (!outData) return noErr;
    if (inBufferSize < p.bytes.size()) return paramErr;
    if (!p.bytes.empty()) std::memcpy(outData, p.bytes.data(), p.bytes.size());
    return noErr;
}

OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType, UInt32 inSize,
                           const void *inDataPtr) {
    if (!inEvent || (inSize && !inDataPtr)) return paramErr;
    // Creates the parameter or replaces one of the same name, including its type. The bytes are
    // copied, so the caller's data need not outlive the call.
    tb::Param &p = inEvent->params[inName];
    p.type = inType;
    const uint8_t *b = static_cast<const uint8_t *>(inDataPtr);
    p.bytes.assign(b, b + inSize);
    return noErr;
}

OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
    if (!inEvent || !inTarget) return paramErr;
    OSStatus r = tb::Dispatch(inEvent, inTarget);
    // Standard handling runs only when the whole chain declined. Any other result, including an
    // error from a handler, is returned as it is.
    if (r == eventNotHandledErr) r = tb::StandardHandling(inEvent, inTarget);
    return r;
}

OSStatus ProcessHICommand(const HICommand *inCommand) {
    if (!inCommand) return paramErr;
    EventRef e = tb::NewEvent(kEventClassCommand, kEventCommandProcess);
    tb::EventHolder hold(e);
    tb::SetParamValue(e, kEventParamDirectObject, typeHICommand, *inCommand);
    // A modal window takes the command ahead of the front window. With neither, it goes directly
    // to the application's handlers.
    WindowRef w = tb::ModalWindow();
    if (!w) w = FrontWindow();
    return tb::Dispatch(e, w ? &w->target : &gAppTarget);
}

EventTime GetCurrentEventTime(void) {
    using namespace std::chrono;
    // Seconds on a clock that never runs backwards. Differences between two times are meaningful,
    // but the value is not a time of day.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
