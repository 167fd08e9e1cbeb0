/* A host written in C, with no C++ runtime of its own: it loads a module
 * library by path and drives it on the thread that loaded it and on others,
 * with those threads' allocations failing.
 *
 *   c-host LIBRARY out-of-memory   creation, a pin change whose text cannot be
 *                                  had and an open whose table cannot be had,
 *                                  each with the next allocation failing and
 *                                  with every one failing, on the loading
 *                                  thread and on a second one
 *   c-host LIBRARY threads         getModuleProperties and makeModule on
 *                                  several threads at once, some of their
 *                                  allocations failing, while the loading
 *                                  thread drives instances
 *
 * Every answer is checked; the exit status is 0 when all were as expected,
 * 1 otherwise, 77 when the allocations cannot be made to fail here (the
 * out-of-memory cases then test nothing). A library that does not contain
 * running out of memory ends the process: that, too, fails the test. */

#include "zintrel/zintrel.h"
#include "Platform.h"

#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Opcode 1 ends an instance on either side. */
enum { closeEitherSide = ZINTREL_GUI_CLOSE };
_Static_assert((int)ZINTREL_GUI_CLOSE == (int)ZINTREL_PROCESSING_CLOSE, "opcode 1 closes on both sides");

enum { skipped = 77, longTextCharacters = 20000, workerThreads = 4 };

/* What one thread's checks found. */
typedef struct {
    const char* thread;
    int checks;
    int failed;
} Report;

static void expect(Report* report, int holds, const char* what, long got) {
    ++report->checks;
    if (!holds) {
        ++report->failed;
        printf("FAIL  %s: %s (got %ld)\n", report->thread, what, got);
        fflush(stdout);
    }
}

/* The two exports of the loaded library. */
typedef struct {
    SEGetModulePropertiesFunction getModuleProperties;
    SEMakeModuleFunction makeModule;
} Library;

/* The host's side of one instance: the pins of the module (pin 0 a float
 * position, pin 1 the list selection with its text), the pin count for the
 * processing side, and what the instance asked. Found from the record
 * through the instance's hostData, which is this record's address. */
typedef struct {
    const uint16_t* text;   /* with its zero */
    int32_t textCharacters; /* the zero included */
    int32_t countAnswer;    /* the first answer to request 17 */
    float position;
    int32_t listValue;
    int32_t pinCount;
    int textQueries;  /* first requests 17 */
    int textFills;    /* second requests 17 */
    int valueReads;   /* requests 14 of the GUI side */
    int writes;       /* requests 15 */
    int opened;       /* request 10 */
    int pinCountAsks; /* request 14 of the processing side */
} PinHost;

static uint16_t shortText[] = {'a', ',', 'b', ',', 'c', ',', 'd', 0};
/* "x,x,x,...": long enough that no module reads it on the stack. Written
 * once, before any thread starts. */
static uint16_t longText[longTextCharacters];

static void makeLongText(void) {
    for (int place = 0; place < longTextCharacters - 1; ++place) {
        longText[place] = place % 2 == 0 ? 'x' : ',';
    }
    longText[longTextCharacters - 1] = 0;
}

static void useText(PinHost* host, const uint16_t* text, int32_t characters) {
    host->text = text;
    host->textCharacters = characters;
    host->countAnswer = characters;
}

static void forget(PinHost* host) {
    host->textQueries = host->textFills = host->valueReads = host->writes = 0;
    host->opened = host->pinCountAsks = 0;
}

static PinHost* hostOf(const void* record) {
    const uint32_t magic = *(const uint32_t*)record;
    const int32_t hostData = magic == ZINTREL_GUI_RECORD_MAGIC ? ((const SEGUIRecord*)record)->hostData
                                                               : ((const SEModuleRecord*)record)->hostData;
    return (PinHost*)(intptr_t)hostData;
}

static int32_t ZINTREL_CALL answerRequest(void* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                          float number) {
    (void)number;
    PinHost* host = hostOf(record);
    if (*(const uint32_t*)record != ZINTREL_GUI_RECORD_MAGIC) {
        if (opcode == ZINTREL_PROCESSING_REQUEST_PIN_COUNT) {
            ++host->pinCountAsks;
            return host->pinCount;
        }
        host->opened += opcode == ZINTREL_PROCESSING_REQUEST_MODULE_OPENED;
        return 0;
    }
    switch (opcode) {
    case ZINTREL_GUI_REQUEST_GET_WIDE_TEXT:
        if (pointer == NULL) {
            ++host->textQueries;
            return host->countAnswer;
        }
        ++host->textFills;
        memcpy(pointer, host->text,
               (size_t)(value < host->textCharacters ? value : host->textCharacters) * sizeof(uint16_t));
        return 0;
    case ZINTREL_GUI_REQUEST_GET_VALUE:
        ++host->valueReads;
        if (index == 0) {
            memcpy(pointer, &host->position, sizeof host->position);
        } else {
            memcpy(pointer, &host->listValue, sizeof host->listValue);
        }
        return 0;
    case ZINTREL_GUI_REQUEST_SET_VALUE: ++host->writes; return 0;
    default: return 0;
    }
}

static void* makeInstance(const Library* library, int32_t type, PinHost* host) {
    return library->makeModule(0, type, answerRequest, (int32_t)(intptr_t)host);
}

static int32_t dispatch(void* record, int32_t opcode, int32_t index) {
    const SERequestFunction dispatcher = *(const uint32_t*)record == ZINTREL_GUI_RECORD_MAGIC
                                             ? ((SEGUIRecord*)record)->dispatcher
                                             : ((SEModuleRecord*)record)->dispatcher;
    return dispatcher(record, opcode, index, 0, NULL, 0.0f);
}

static const char* failureName(AllocationFailure failure) {
    return failure == nextAllocationFails ? "the next allocation failing" : "every allocation failing";
}

/* makeModule refuses, and the next one with memory creates. */
static void creationRunsOut(Report* report, const Library* library, AllocationFailure failure) {
    char what[160];
    for (int32_t type = ZINTREL_INSTANCE_PROCESSING; type <= ZINTREL_INSTANCE_GUI; ++type) {
        PinHost host = {0};
        const long failuresBefore = allocationFailures();
        failAllocations(failure);
        void* record = makeInstance(library, type, &host);
        failAllocations(allocationsSucceed);
        snprintf(what, sizeof what, "makeModule(0, %d) with %s answers null", (int)type, failureName(failure));
        expect(report, record == NULL, what, (long)(intptr_t)record);
        snprintf(what, sizeof what, "makeModule(0, %d) with %s met a failure", (int)type, failureName(failure));
        expect(report, allocationFailures() > failuresBefore, what, allocationFailures() - failuresBefore);
        record = makeInstance(library, type, &host);
        snprintf(what, sizeof what, "makeModule(0, %d) with memory again creates", (int)type);
        expect(report, record != NULL, what, 0);
        if (record != NULL) {
            expect(report, dispatch(record, closeEitherSide, 0) == 1, "closing answers 1", 0);
        }
    }
}

/* A pin change whose text cannot be had answers 0, asks only for the count
 * and writes nothing; one whose text needs no heap still writes. */
static void pinChangeRunsOut(Report* report, const Library* library, AllocationFailure failure) {
    char what[200];
    PinHost host = {0};
    host.position = 0.5f;
    void* record = makeInstance(library, ZINTREL_INSTANCE_GUI, &host);
    expect(report, record != NULL, "makeModule(0, 2) creates", 0);
    if (record == NULL) {
        return;
    }
    struct {
        const char* name;
        const uint16_t* text;
        int32_t characters;
        int32_t countAnswer;
    } refused[] = {
        {"a text of 20000 characters", longText, longTextCharacters, longTextCharacters},
        {"a count of -1", shortText, 8, -1},
        {"a count of 2147483647", shortText, 8, INT32_MAX},
    };
    for (size_t c = 0; c < sizeof refused / sizeof refused[0]; ++c) {
        useText(&host, refused[c].text, refused[c].characters);
        host.countAnswer = refused[c].countAnswer;
        forget(&host);
        failAllocations(failure);
        const int32_t answer = dispatch(record, ZINTREL_GUI_PIN_CHANGED, 0);
        failAllocations(allocationsSucceed);
        snprintf(what, sizeof what, "pin change, %s, with %s: answer", refused[c].name, failureName(failure));
        expect(report, answer == 0, what, answer);
        snprintf(what, sizeof what, "pin change, %s, with %s: writes", refused[c].name, failureName(failure));
        expect(report, host.writes == 0, what, host.writes);
        snprintf(what, sizeof what, "pin change, %s, with %s: no second request 17", refused[c].name,
                 failureName(failure));
        expect(report, host.textQueries == 1 && host.textFills == 0, what, host.textFills);
        snprintf(what, sizeof what, "pin change, %s, with %s: no value read", refused[c].name, failureName(failure));
        expect(report, host.valueReads == 0, what, host.valueReads);
    }

    useText(&host, shortText, 8);
    forget(&host);
    failAllocations(failure);
    dispatch(record, ZINTREL_GUI_PIN_CHANGED, 0);
    failAllocations(allocationsSucceed);
    snprintf(what, sizeof what, "pin change, a text of 8 characters, with %s: one write", failureName(failure));
    expect(report, host.writes == 1, what, host.writes);

    useText(&host, longText, longTextCharacters);
    forget(&host);
    dispatch(record, ZINTREL_GUI_PIN_CHANGED, 0);
    expect(report, host.writes == 1, "pin change, a text of 20000 characters, with memory again: one write",
           host.writes);
    expect(report, dispatch(record, closeEitherSide, 0) == 1, "closing answers 1", 0);
}

/* An open whose pin table cannot be had still answers 0 and reports opening. */
static void openRunsOut(Report* report, const Library* library, AllocationFailure failure) {
    char what[160];
    PinHost host = {0};
    host.pinCount = 1000;
    void* record = makeInstance(library, ZINTREL_INSTANCE_PROCESSING, &host);
    expect(report, record != NULL, "makeModule(0, 1) creates", 0);
    if (record == NULL) {
        return;
    }
    failAllocations(failure);
    const int32_t answer = dispatch(record, ZINTREL_PROCESSING_OPEN, 0);
    failAllocations(allocationsSucceed);
    snprintf(what, sizeof what, "open with a pin count of 1000 and %s: answer", failureName(failure));
    expect(report, answer == 0, what, answer);
    snprintf(what, sizeof what, "open with a pin count of 1000 and %s: asked the count, reported opening",
             failureName(failure));
    expect(report, host.pinCountAsks == 1 && host.opened == 1, what, host.opened);
    expect(report, dispatch(record, closeEitherSide, 0) == 1, "closing answers 1", 0);
}

typedef struct {
    const Library* library;
    Report report;
} OutOfMemoryRun;

static void runOutOfMemory(void* argument) {
    OutOfMemoryRun* run = argument;
    /* Every allocation failing comes first: the library's first exception,
     * if it throws one, then comes when memory has already run out, and the
     * C++ runtime must set up its per-thread state just then. */
    const AllocationFailure failures[] = {everyAllocationFails, nextAllocationFails};
    for (size_t f = 0; f < 2; ++f) {
        creationRunsOut(&run->report, run->library, failures[f]);
        pinChangeRunsOut(&run->report, run->library, failures[f]);
        openRunsOut(&run->report, run->library, failures[f]);
    }
}

static int outOfMemory(const Library* library) {
    OutOfMemoryRun loading = {library, {"loading thread", 0, 0}};
    runOutOfMemory(&loading);
    OutOfMemoryRun second = {library, {"second thread", 0, 0}};
    ThreadHandle* thread = startThread(runOutOfMemory, &second);
    if (thread == NULL) {
        printf("FAIL  no second thread could be started\n");
        return 1;
    }
    joinThread(thread);
    const int checks = loading.report.checks + second.report.checks;
    const int failed = loading.report.failed + second.report.failed;
    printf("c-host out-of-memory: %d checks on two threads, %d failed\n", checks, failed);
    return failed == 0 && checks > 0 ? 0 : 1;
}

/* Each worker calls both exports over and over; every third creation runs
 * with the thread's allocations failing (all of them, from the worker's very
 * first creation on, then the next one only, in turn), and must be refused. */
typedef struct {
    const Library* library;
    int iterations;
    int canFail;
    atomic_int* finished;
    Report report;
} Worker;

static void work(void* argument) {
    Worker* worker = argument;
    for (int iteration = 0; iteration < worker->iterations; ++iteration) {
        ModuleProperties properties;
        memset(&properties, 0, sizeof properties);
        const int32_t described = worker->library->getModuleProperties(0, &properties);
        expect(&worker->report,
               described == 1 && properties.id != NULL && strcmp(properties.id, "Zintrel") == 0 &&
                   properties.version == 2230,
               "getModuleProperties(0) describes module 0", described);
        expect(&worker->report, worker->library->getModuleProperties(1, &properties) == 0,
               "getModuleProperties(1) answers 0", 0);
        PinHost host = {0};
        const int32_t type = iteration % 2 == 0 ? ZINTREL_INSTANCE_GUI : ZINTREL_INSTANCE_PROCESSING;
        const int starved = worker->canFail && iteration % 3 == 0;
        if (starved) {
            failAllocations(iteration % 6 == 0 ? everyAllocationFails : nextAllocationFails);
        }
        void* record = makeInstance(worker->library, type, &host);
        failAllocations(allocationsSucceed);
        if (starved) {
            expect(&worker->report, record == NULL, "makeModule with the thread's allocations failing answers null",
                   (long)(intptr_t)record);
        } else {
            expect(&worker->report, record != NULL, "makeModule creates", 0);
        }
        if (record != NULL) {
            const uint32_t magic = *(const uint32_t*)record;
            expect(&worker->report,
                   magic == (type == ZINTREL_INSTANCE_GUI ? (uint32_t)ZINTREL_GUI_RECORD_MAGIC
                                                          : (uint32_t)ZINTREL_MODULE_RECORD_MAGIC),
                   "the record's magic fits its side", (long)magic);
            expect(&worker->report, dispatch(record, closeEitherSide, 0) == 1, "closing answers 1", 0);
        }
    }
    atomic_fetch_add(worker->finished, 1);
}

static int threads(const Library* library, int canFail, int iterations) {
    atomic_int finished = 0;
    Worker workers[workerThreads];
    ThreadHandle* handles[workerThreads];
    static const char* const names[workerThreads] = {"worker 1", "worker 2", "worker 3", "worker 4"};

    Report driver = {"loading thread", 0, 0};
    PinHost gui = {0};
    gui.position = 0.25f;
    void* guiRecord = makeInstance(library, ZINTREL_INSTANCE_GUI, &gui);
    PinHost processing = {0};
    processing.pinCount = 2;
    void* processingRecord = makeInstance(library, ZINTREL_INSTANCE_PROCESSING, &processing);
    expect(&driver, guiRecord != NULL && processingRecord != NULL, "both instances created", 0);
    if (guiRecord == NULL || processingRecord == NULL) {
        return 1;
    }

    int started = 0;
    for (int w = 0; w < workerThreads; ++w) {
        workers[w] = (Worker){library, iterations, canFail, &finished, {names[w], 0, 0}};
        handles[w] = startThread(work, &workers[w]);
        started += handles[w] != NULL;
    }
    expect(&driver, started == workerThreads, "every worker started", started);

    /* Drives the two instances until the workers are done: each pin change
     * writes once, each open asks the count and reports opening. */
    int rounds = 0;
    while (atomic_load(&finished) < started || rounds < 10) {
        useText(&gui, rounds % 2 == 0 ? shortText : longText, rounds % 2 == 0 ? 8 : longTextCharacters);
        forget(&gui);
        dispatch(guiRecord, ZINTREL_GUI_PIN_CHANGED, rounds % 2);
        expect(&driver, gui.writes == 1 && gui.textQueries == 1 && gui.textFills == 1 && gui.valueReads == 2,
               "a pin change reads the text and both values and writes once", gui.writes);
        forget(&processing);
        expect(&driver, dispatch(processingRecord, ZINTREL_PROCESSING_OPEN, 0) == 0, "open answers 0", 0);
        expect(&driver, processing.pinCountAsks == 1 && processing.opened == 1,
               "open asks the count and reports opening", processing.opened);
        ++rounds;
    }
    for (int w = 0; w < workerThreads; ++w) {
        if (handles[w] != NULL) {
            joinThread(handles[w]);
        }
    }
    expect(&driver, dispatch(guiRecord, closeEitherSide, 0) == 1, "closing the GUI-side instance answers 1", 0);
    expect(&driver, dispatch(processingRecord, closeEitherSide, 0) == 1, "closing the processing instance answers 1",
           0);

    int checks = driver.checks;
    int failed = driver.failed;
    for (int w = 0; w < workerThreads; ++w) {
        checks += workers[w].report.checks;
        failed += workers[w].report.failed;
    }
    printf("c-host threads: %d checks, %d workers of %d iterations%s, %d rounds on the loading thread, %d failed\n",
           checks, started, iterations, canFail ? " (a third of their creations starved)" : "", rounds, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: c-host LIBRARY out-of-memory|threads [ITERATIONS]\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
#if defined(__SANITIZE_ADDRESS__)
    /* The sanitizers' runtimes bring the C++ runtime along. */
    printf("note: under the sanitizers the C++ runtime is in the process from the start\n");
#else
    if (cppRuntimeLoaded()) {
        printf("FAIL  the C++ runtime is in the process before the library is loaded\n");
        return 1;
    }
#endif
    void* handle = loadLibrary(argv[1]);
    if (handle == NULL) {
        printf("FAIL  %s does not load\n", argv[1]);
        return 1;
    }
    Library library = {(SEGetModulePropertiesFunction)findExport(handle, "getModuleProperties"),
                       (SEMakeModuleFunction)findExport(handle, "makeModule")};
    if (library.getModuleProperties == NULL || library.makeModule == NULL) {
        printf("FAIL  %s lacks an export\n", argv[1]);
        return 1;
    }
    makeLongText();
    const char* why = "";
    const int watched = watchAllocations(handle, &why);
    if (strcmp(argv[2], "out-of-memory") == 0) {
        if (!watched) {
            printf("SKIP  the library's allocations cannot be made to fail: %s\n", why);
            return skipped;
        }
        return outOfMemory(&library);
    }
    if (strcmp(argv[2], "threads") == 0) {
        const int iterations = argc == 4 ? (int)strtol(argv[3], NULL, 10) : 2000;
        if (!watched) {
            printf("note: %s; no creation is starved\n", why);
        }
        return threads(&library, watched, iterations);
    }
    fprintf(stderr, "c-host: unknown mode %s\n", argv[2]);
    return 2;
}
