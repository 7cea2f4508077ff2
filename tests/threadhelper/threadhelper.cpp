/*
 * threadhelper.cpp --
 *
 *	The commands of the Thread package that the tests use, for a Tcl
 *	without that package:
 *
 *	    thread::create            a thread with an interpreter of its
 *	                              own, waiting for scripts; its id
 *	    thread::send -async id script varname
 *	                              evaluates the script in that thread;
 *	                              its result is set, later, into the
 *	                              global variable varname of the
 *	                              sender's interpreter (which wakes a
 *	                              vwait on it)
 *	    thread::release id        ends the thread and waits for it
 *
 *	Scripts run one after the other in their thread, in the order
 *	sent. Test-only: errors of a script are its result, as text.
 */

#include <tcl.h>

#ifndef TCL_SIZE_MAX
typedef int Tcl_Size; /* Tcl 8.6's lengths */
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

struct worker {
    Tcl_ThreadId id = nullptr;
    bool started = false;
    bool stop = false;
};

Tcl_Mutex workers_lock;
Tcl_Condition workers_changed;
std::map<std::string, worker *> workers; /* by the id given to scripts */
int serial = 0;

/* A script on its way to a worker, and its result on its way back. */
struct job {
    Tcl_Event header;
    worker *target;
    std::string script;
    std::string result;
    Tcl_ThreadId sender;
    Tcl_Interp *sender_interp;
    std::string varname;
};

/* Tells a worker to end its event loop. */
struct stop_event {
    Tcl_Event header;
    worker *target;
};

/* Each worker's interpreter, in that thread's data. */
Tcl_ThreadDataKey interp_key;

int deliver_result(Tcl_Event *event, int)
{
    job *j = reinterpret_cast<job *>(event);
    Tcl_SetVar2Ex(j->sender_interp, j->varname.c_str(), nullptr,
                  Tcl_NewStringObj(j->result.data(), static_cast<Tcl_Size>(j->result.size())),
                  TCL_GLOBAL_ONLY);
    Tcl_Release(j->sender_interp);
    j->~job();
    return 1;
}

int run_job(Tcl_Event *event, int)
{
    job *j = reinterpret_cast<job *>(event);
    Tcl_Interp **interp = static_cast<Tcl_Interp **>(Tcl_GetThreadData(&interp_key, sizeof(Tcl_Interp *)));
    Tcl_EvalEx(*interp, j->script.c_str(), -1, TCL_EVAL_GLOBAL);
    j->result = Tcl_GetStringResult(*interp);

    /* The same event, passed back to the sender with the result. */
    job *reply = reinterpret_cast<job *>(Tcl_Alloc(sizeof(job)));
    new (reply) job(std::move(*j));
    reply->header.proc = deliver_result;
    Tcl_ThreadQueueEvent(reply->sender, &reply->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(reply->sender);
    j->~job();
    return 1;
}

int stop_worker(Tcl_Event *event, int)
{
    reinterpret_cast<stop_event *>(event)->target->stop = true;
    return 1;
}

Tcl_ThreadCreateType worker_main(void *data)
{
    worker *w = static_cast<worker *>(data);
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_Init(interp);
    *static_cast<Tcl_Interp **>(Tcl_GetThreadData(&interp_key, sizeof(Tcl_Interp *))) = interp;

    Tcl_MutexLock(&workers_lock);
    w->started = true;
    Tcl_ConditionNotify(&workers_changed);
    Tcl_MutexUnlock(&workers_lock);

    while (!w->stop) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    Tcl_DeleteInterp(interp);
    /*
     * Tcl_ExitThread finalizes the thread and tells Tcl_JoinThread that
     * it ended; on Windows a thread that only returns is never joined.
     */
    Tcl_ExitThread(0);
    TCL_THREAD_CREATE_RETURN;
}

worker *find_worker(Tcl_Interp *interp, Tcl_Obj *id)
{
    Tcl_MutexLock(&workers_lock);
    auto it = workers.find(Tcl_GetString(id));
    worker *w = it == workers.end() ? nullptr : it->second;
    Tcl_MutexUnlock(&workers_lock);
    if (w == nullptr) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid thread handle \"%s\"", Tcl_GetString(id)));
    }
    return w;
}

/* thread::create */
int create_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    worker *w = new worker;
    if (Tcl_CreateThread(&w->id, worker_main, w, TCL_THREAD_STACK_DEFAULT, TCL_THREAD_JOINABLE) != TCL_OK) {
        delete w;
        Tcl_SetObjResult(interp, Tcl_NewStringObj("can't create a new thread", -1));
        return TCL_ERROR;
    }
    char name[32];
    Tcl_MutexLock(&workers_lock);
    while (!w->started) {
        Tcl_ConditionWait(&workers_changed, &workers_lock, nullptr);
    }
    std::snprintf(name, sizeof name, "tid%d", ++serial);
    workers[name] = w;
    Tcl_MutexUnlock(&workers_lock);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}

/* thread::send -async id script varname */
int send_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 5 || std::strcmp(Tcl_GetString(objv[1]), "-async") != 0) {
        Tcl_WrongNumArgs(interp, 1, objv, "-async id script varname");
        return TCL_ERROR;
    }
    worker *w = find_worker(interp, objv[2]);
    if (w == nullptr) {
        return TCL_ERROR;
    }
    job *j = reinterpret_cast<job *>(Tcl_Alloc(sizeof(job)));
    new (j) job();
    j->header.proc = run_job;
    j->target = w;
    j->script = Tcl_GetString(objv[3]);
    j->sender = Tcl_GetCurrentThread();
    j->sender_interp = interp;
    j->varname = Tcl_GetString(objv[4]);
    Tcl_Preserve(interp);
    Tcl_ThreadQueueEvent(w->id, &j->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(w->id);
    return TCL_OK;
}

/* thread::release id */
int release_cmd(void *, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "id");
        return TCL_ERROR;
    }
    worker *w = find_worker(interp, objv[1]);
    if (w == nullptr) {
        return TCL_ERROR;
    }
    Tcl_MutexLock(&workers_lock);
    workers.erase(Tcl_GetString(objv[1]));
    Tcl_MutexUnlock(&workers_lock);
    stop_event *e = reinterpret_cast<stop_event *>(Tcl_Alloc(sizeof(stop_event)));
    e->header.proc = stop_worker;
    e->target = w;
    Tcl_ThreadQueueEvent(w->id, &e->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(w->id);
    int status = 0;
    Tcl_JoinThread(w->id, &status);
    delete w;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
    return TCL_OK;
}

} // namespace

extern "C" DLLEXPORT int Threadhelper_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, TCL_VERSION, 0) == nullptr) {
        return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "thread::create", create_cmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "thread::send", send_cmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "thread::release", release_cmd, nullptr, nullptr);
    return TCL_OK;
}
