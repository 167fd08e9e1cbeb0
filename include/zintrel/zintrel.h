/* The binary contract between a module library of this format and its host:
 * the records both sides share, the functions that cross the boundary, and
 * the numbers of opcodes, requests, events, datatypes, directions and flags.
 *
 * Plain C99, and C++ as well (the library's own C++ headers are built on this
 * one). Every record is laid out for 32-bit x86, the only targets the host
 * runs on; the layout is pinned below each record.
 *
 * Ownership in one line: the host owns what it passes in (it lives for the
 * call unless a field says otherwise); the library owns its records and
 * everything they point to, for the instance's life. */
#ifndef ZINTREL_ZINTREL_H
#define ZINTREL_ZINTREL_H

/* An address must fit the records' 32-bit words, and the layout asserts below
 * hold only there: anywhere else a module would compile into a library that
 * corrupts what it hands the host. The rest of the header is left out on any
 * other target, so that this error is the only one it gives. */
#if !(defined(__i386__) || defined(_M_IX86))
#error "zintrel.h: modules are 32-bit x86 only: build with -m32 or an i686 compiler (SDK: lib/cmake/Zintrel/*.cmake)"
#else

#include <stddef.h>
#include <stdint.h>

/* ---- Calling convention and exports --------------------------------------
 *
 * Every function that crosses the boundary, in either direction, uses the C
 * calling convention: the caller pushes the arguments and removes them again.
 * That is what lets a host call a process function with arguments the
 * function never reads, and what keeps the exported names undecorated.
 * ZINTREL_CALL goes on every such function and function-pointer type;
 * ZINTREL_EXPORT on the library's two exports (C linkage in C++ as well). */
#if defined(_WIN32)
#define ZINTREL_CALL __cdecl
#define ZINTREL_EXPORT_VISIBILITY __declspec(dllexport)
#elif defined(__GNUC__)
#define ZINTREL_CALL __attribute__((cdecl))
#define ZINTREL_EXPORT_VISIBILITY __attribute__((visibility("default")))
#else
/* A compiler without GNU attributes: cdecl is the 32-bit x86 default, and its
 * own means of export (or none, every symbol being exported) applies. */
#define ZINTREL_CALL
#define ZINTREL_EXPORT_VISIBILITY
#endif
#if defined(__cplusplus)
#define ZINTREL_EXPORT extern "C" ZINTREL_EXPORT_VISIBILITY
#else
#define ZINTREL_EXPORT ZINTREL_EXPORT_VISIBILITY
#endif

/* ---- Layout assertions ----------------------------------------------------
 * C11 and C++11 state them directly; older C and C++ get an array type whose
 * size is negative when the assertion is false, which no compiler accepts. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZINTREL_LAYOUT(condition, tag) static_assert(condition, #tag)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZINTREL_LAYOUT(condition, tag) _Static_assert(condition, #tag)
#else
#define ZINTREL_LAYOUT(condition, tag) typedef char zintrel_layout_##tag[(condition) ? 1 : -1]
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- The request function --------------------------------------------------
 *
 * The host's request function, handed to the library by makeModule, and the
 * shape of both records' dispatchers, which the host calls.
 * `record` is the address of the instance's host record (either side's);
 * `opcode` names the request or operation; `index`, `value`, `pointer` and
 * `number` are its arguments, each 0, null or 0.0 when unused. The answer is
 * passed back to the caller unchanged. */
typedef int32_t(ZINTREL_CALL* SERequestFunction)(void* record, int32_t opcode, int32_t index, int32_t value,
                                                 void* pointer, float number);

/* ---- FunctionRef ---------------------------------------------------------- */

/* A reference to an operation of an instance, as the host stores it: four
 * words, not a C++ pointer to member (whose form differs between compilers).
 * Owned by the instance that publishes it. */
typedef struct FunctionRef {
    uintptr_t code;         /* code address of the operation (library); 0: names no operation */
    int32_t instanceAdjust; /* bytes added to the instance's address to call the operation on (library); 0: none */
    int32_t baseOffset;     /* a virtual base locator's offset (library); copied and compared only, 0: none */
    int32_t baseIndex;      /* an index into that locator (library); copied and compared only, 0: none */
} FunctionRef;

ZINTREL_LAYOUT(sizeof(FunctionRef) == 16, FunctionRef_size);
ZINTREL_LAYOUT(offsetof(FunctionRef, code) == 0, FunctionRef_code);
ZINTREL_LAYOUT(offsetof(FunctionRef, instanceAdjust) == 4, FunctionRef_instanceAdjust);
ZINTREL_LAYOUT(offsetof(FunctionRef, baseOffset) == 8, FunctionRef_baseOffset);
ZINTREL_LAYOUT(offsetof(FunctionRef, baseIndex) == 12, FunctionRef_baseIndex);

/* The signature a process function is called through: the C convention lets
 * a host pass arguments the function does not declare. */
typedef void(ZINTREL_CALL* SEProcessFunction)(void);

/* ---- ModuleEvent ---------------------------------------------------------- */

/* Event types a processing-side instance acts on; it ignores every other. */
enum {
    ZINTREL_EVENT_PIN_STATUS = 0,    /* a pin's new status: intData the status, target the pin's index */
    ZINTREL_EVENT_MODULE_EVENT2 = 2, /* handed to the module with stamp, intData and intData2's low 16 bits */
    ZINTREL_EVENT_POSTED_CALL = 21   /* a call the instance posted: target is the operation's code address */
};

/* An event, travelling both ways: the host delivers one through the record's
 * eventDispatcher, an instance posts one with request 19. The sender owns it
 * for the call; a receiver copies what it keeps. */
typedef struct ModuleEvent {
    int32_t stamp;    /* chosen by the sender, passed on unchanged */
    int32_t type;     /* a ZINTREL_EVENT_* code, or another the receiver ignores */
    int32_t intData;  /* type 0: the pin's new status; otherwise event data */
    int32_t intData2; /* event data; type 2 uses its low 16 bits only */
    intptr_t target;  /* type 0: the processing-side pin index; type 21: the operation's code address */
    int32_t reserved; /* 0 in every event the library sends; never read */
} ModuleEvent;

ZINTREL_LAYOUT(sizeof(ModuleEvent) == 24, ModuleEvent_size);
ZINTREL_LAYOUT(offsetof(ModuleEvent, stamp) == 0, ModuleEvent_stamp);
ZINTREL_LAYOUT(offsetof(ModuleEvent, type) == 4, ModuleEvent_type);
ZINTREL_LAYOUT(offsetof(ModuleEvent, intData) == 8, ModuleEvent_intData);
ZINTREL_LAYOUT(offsetof(ModuleEvent, intData2) == 12, ModuleEvent_intData2);
ZINTREL_LAYOUT(offsetof(ModuleEvent, target) == 16, ModuleEvent_target);
ZINTREL_LAYOUT(offsetof(ModuleEvent, reserved) == 20, ModuleEvent_reserved);

/* The function through which the host delivers an event. Its first argument
 * is the record's `instance` field, not the record's address. */
typedef void(ZINTREL_CALL* SEEventEntry)(void* instance, ModuleEvent* event);

/* ---- ModuleProperties ----------------------------------------------------- */

enum {
    ZINTREL_MODULE_PROPERTIES_VERSION = 2230, /* the interface version written into `version` */
    ZINTREL_MODULE_PROPERTIES_FLAGS = 0x100   /* the module flags a module of this format writes */
};

/* The description of one module, owned by the host and filled by
 * getModuleProperties. The library writes `version` on every call and the
 * other named fields only for a module index it has; `reserved` and every
 * byte past `version` keep what the host put there. */
typedef struct ModuleProperties {
    const char* id;    /* identifier, NUL-terminated 8-bit, static for the library's life (library); never null */
    const char* name;  /* display name, as `id` (library); never null */
    const char* about; /* about text, lines split by one line feed, as `id` (library); never null */
    int32_t reserved;  /* the host's; never written or read */
    int32_t flags;     /* module flags for the host (library): ZINTREL_MODULE_PROPERTIES_FLAGS */
    int32_t version;   /* ZINTREL_MODULE_PROPERTIES_VERSION, written on every call, known index or not (library) */
} ModuleProperties;

ZINTREL_LAYOUT(sizeof(ModuleProperties) == 24, ModuleProperties_size);
ZINTREL_LAYOUT(offsetof(ModuleProperties, id) == 0, ModuleProperties_id);
ZINTREL_LAYOUT(offsetof(ModuleProperties, name) == 4, ModuleProperties_name);
ZINTREL_LAYOUT(offsetof(ModuleProperties, about) == 8, ModuleProperties_about);
ZINTREL_LAYOUT(offsetof(ModuleProperties, reserved) == 12, ModuleProperties_reserved);
ZINTREL_LAYOUT(offsetof(ModuleProperties, flags) == 16, ModuleProperties_flags);
ZINTREL_LAYOUT(offsetof(ModuleProperties, version) == 20, ModuleProperties_version);

/* ---- PinProperties -------------------------------------------------------- */

/* Pin directions, for the host; the frame never reads them. */
enum {
    ZINTREL_DIRECTION_IN = 0, /* the host writes the pin, the module reads it */
    ZINTREL_DIRECTION_OUT = 1 /* the module writes the pin, the host reads it */
};

/* Datatype codes that give a processing-side pin storage of its own when the
 * declaration names no variable; every other code gets none. */
enum {
    ZINTREL_DATATYPE_INT16 = 0,        /* a 16-bit integer; on the GUI side an integer with a list text */
    ZINTREL_DATATYPE_BYTE = 4,         /* an 8-bit value */
    ZINTREL_DATATYPE_HOST_INITIAL = 5, /* 32 bits whose first value is the host's answer to request 7 */
    ZINTREL_DATATYPE_FLOAT = 6,        /* a single-precision float */
    ZINTREL_DATATYPE_WORD32 = 8        /* a 32-bit integer */
};

/* Flag bits of a declaration that the processing frame interprets; every
 * other bit is the host's. */
enum {
    ZINTREL_PIN_FLAG_REPEAT = 0x8,    /* the last declaration's datatype fills the remaining slots */
    ZINTREL_PIN_FLAG_GUI = 0x400,     /* a GUI pin: no processing-side slot... */
    ZINTREL_PIN_FLAG_PROCESS = 0x8000 /* ...unless this bit is set as well */
};

/* One pin declaration, written by the module into the host's record during
 * processing opcode 6. Fields the module leaves alone keep the host's bytes. */
typedef struct PinProperties {
    void* variableAddress; /* the module's variable for the value (module's, instance life); null: the pin's own storage
                            */
    int32_t direction;     /* a ZINTREL_DIRECTION_* code, for the host (module) */
    int32_t datatype;      /* a ZINTREL_DATATYPE_* code (module); chooses the pin's own storage */
    const char*
        name; /* display name, NUL-terminated 8-bit, static for the library's life (module); read by the host only */
    int32_t reserved16; /* the host's; never written or read */
    int32_t reserved20; /* the host's; never written or read */
    int32_t flags;      /* ZINTREL_PIN_FLAG_* bits and bits of the host's (module) */
    int32_t reserved28; /* the host's; never written or read */
} PinProperties;

ZINTREL_LAYOUT(sizeof(PinProperties) == 32, PinProperties_size);
ZINTREL_LAYOUT(offsetof(PinProperties, variableAddress) == 0, PinProperties_variableAddress);
ZINTREL_LAYOUT(offsetof(PinProperties, direction) == 4, PinProperties_direction);
ZINTREL_LAYOUT(offsetof(PinProperties, datatype) == 8, PinProperties_datatype);
ZINTREL_LAYOUT(offsetof(PinProperties, name) == 12, PinProperties_name);
ZINTREL_LAYOUT(offsetof(PinProperties, reserved16) == 16, PinProperties_reserved16);
ZINTREL_LAYOUT(offsetof(PinProperties, reserved20) == 20, PinProperties_reserved20);
ZINTREL_LAYOUT(offsetof(PinProperties, flags) == 24, PinProperties_flags);
ZINTREL_LAYOUT(offsetof(PinProperties, reserved28) == 28, PinProperties_reserved28);

/* ---- ProcessFunctionInfo -------------------------------------------------- */

/* What processing opcode 13 answers: one record for the whole library, filled
 * anew for the instance the opcode names. The host reads it, and the
 * FunctionRef it points to, before it sends opcode 13 again. */
typedef struct ProcessFunctionInfo {
    int32_t one;                 /* always 1 (library) */
    int32_t functionRefSize;     /* sizeof(FunctionRef), 16 (library) */
    const FunctionRef* function; /* the instance's current process function (instance's); never null */
    int32_t zero;                /* always 0 (library) */
} ProcessFunctionInfo;

ZINTREL_LAYOUT(sizeof(ProcessFunctionInfo) == 16, ProcessFunctionInfo_size);
ZINTREL_LAYOUT(offsetof(ProcessFunctionInfo, one) == 0, ProcessFunctionInfo_one);
ZINTREL_LAYOUT(offsetof(ProcessFunctionInfo, functionRefSize) == 4, ProcessFunctionInfo_functionRefSize);
ZINTREL_LAYOUT(offsetof(ProcessFunctionInfo, function) == 8, ProcessFunctionInfo_function);
ZINTREL_LAYOUT(offsetof(ProcessFunctionInfo, zero) == 12, ProcessFunctionInfo_zero);

/* ---- SEModuleRecord: the processing side ---------------------------------- */

#define ZINTREL_MODULE_RECORD_MAGIC 0x5345504CU /* the bytes "LPES" in memory */
#define ZINTREL_MODULE_RECORD_VERSION 1

/* The processing-side host record, embedded in the instance: its address is
 * the host's handle on the instance from makeModule until opcode 1 frees it.
 * Owned by the instance; every field but `processCode` is written once, at
 * creation, and creation sends no request. */
typedef struct SEModuleRecord {
    uint32_t magic;               /* ZINTREL_MODULE_RECORD_MAGIC (library); anything else: the host refuses it */
    int32_t version;              /* ZINTREL_MODULE_RECORD_VERSION (library) */
    int32_t hostData;             /* the host's value from makeModule, stored unchanged, never read (library) */
    void* instance;               /* the owning instance, handed to eventDispatcher (library); never null */
    int32_t reserved16;           /* 0 (library) */
    SERequestFunction dispatcher; /* the host calls it with this record's address (library); never null */
    uintptr_t processCode;        /* the current process function's code address, kept current (library) */
    SEEventEntry eventDispatcher; /* the host calls it with `instance` to deliver an event (library); never null */
    int32_t reserved32[4];        /* 0 (library) */
} SEModuleRecord;

ZINTREL_LAYOUT(sizeof(SEModuleRecord) == 48, SEModuleRecord_size);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, magic) == 0, SEModuleRecord_magic);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, version) == 4, SEModuleRecord_version);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, hostData) == 8, SEModuleRecord_hostData);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, instance) == 12, SEModuleRecord_instance);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, reserved16) == 16, SEModuleRecord_reserved16);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, dispatcher) == 20, SEModuleRecord_dispatcher);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, processCode) == 24, SEModuleRecord_processCode);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, eventDispatcher) == 28, SEModuleRecord_eventDispatcher);
ZINTREL_LAYOUT(offsetof(SEModuleRecord, reserved32) == 32, SEModuleRecord_reserved32);

/* Opcodes of the processing-side dispatcher; 4, 5, 7, 9, 10, 11 and every
 * number above 13 name no operation and answer 0. */
enum {
    ZINTREL_PROCESSING_OPEN = 0,                  /* set up the pins; answers 0 */
    ZINTREL_PROCESSING_CLOSE = 1,                 /* close, then the instance frees itself; answers 1 */
    ZINTREL_PROCESSING_SET_SAMPLE_RATE = 2,       /* number: the new sample rate */
    ZINTREL_PROCESSING_SET_BLOCK_SIZE = 3,        /* value: the new block size */
    ZINTREL_PROCESSING_GET_PIN_PROPERTIES = 6,    /* index, pointer: fill the host's PinProperties; answers 1 or 0 */
    ZINTREL_PROCESSING_MODULE_OPCODE8 = 8,        /* index */
    ZINTREL_PROCESSING_MODULE_OPCODE12 = 12,      /* value, index, pointer */
    ZINTREL_PROCESSING_PROCESS_FUNCTION_INFO = 13 /* answers the address of a ProcessFunctionInfo */
};

/* Requests a processing-side instance sends through the request function. */
enum {
    ZINTREL_PROCESSING_REQUEST_PIN0 = 0,              /* pin index, value, pointer; answer passed back */
    ZINTREL_PROCESSING_REQUEST_PIN1 = 1,              /* pin index; any answer but 0 means true */
    ZINTREL_PROCESSING_REQUEST_HOST3 = 3,             /* the host's current position in a pin's buffer */
    ZINTREL_PROCESSING_REQUEST_PIN4 = 4,              /* pin index, value, pointer; answer passed back */
    ZINTREL_PROCESSING_REQUEST_PIN_INITIAL_VALUE = 7, /* pin index; answer: a datatype-5 pin's first value */
    ZINTREL_PROCESSING_REQUEST_PIN_BUFFER_START = 8,  /* pin index; answer: where the pin's buffer starts */
    ZINTREL_PROCESSING_REQUEST_MODULE_OPENED = 10,    /* sent once, at the end of opening; answer unused */
    ZINTREL_PROCESSING_REQUEST_PIN_COUNT = 14,        /* answer: the number of processing-side pin slots */
    ZINTREL_PROCESSING_REQUEST_POST_EVENT = 19,       /* pointer: a ModuleEvent the host copies, delivers later */
    ZINTREL_PROCESSING_REQUEST_PROCESS_FUNCTION_CHANGED = 22 /* processCode now names a new process function */
};

/* ---- SEGUIRecord: the GUI side -------------------------------------------- */

#define ZINTREL_GUI_RECORD_MAGIC 0x5345504DU /* the bytes "MPES" in memory */
#define ZINTREL_GUI_RECORD_VERSION 1

/* The GUI-side host record, embedded in the instance: its address is the
 * host's handle on the instance from makeModule until opcode 1 frees it.
 * Owned by the instance; every field is written once, at creation. Its order
 * differs from the processing side's: `dispatcher` comes before `hostData`. */
typedef struct SEGUIRecord {
    uint32_t magic;               /* ZINTREL_GUI_RECORD_MAGIC (library); anything else: the host refuses it */
    int32_t version;              /* ZINTREL_GUI_RECORD_VERSION (library) */
    SERequestFunction dispatcher; /* the host calls it with this record's address (library); never null */
    int32_t hostData;             /* the host's value from makeModule, stored unchanged, never read (library) */
    void* instance;               /* the owning instance (library); never null */
    uint8_t reserved[20];         /* 0 (library) */
} SEGUIRecord;

ZINTREL_LAYOUT(sizeof(SEGUIRecord) == 40, SEGUIRecord_size);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, magic) == 0, SEGUIRecord_magic);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, version) == 4, SEGUIRecord_version);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, dispatcher) == 8, SEGUIRecord_dispatcher);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, hostData) == 12, SEGUIRecord_hostData);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, instance) == 16, SEGUIRecord_instance);
ZINTREL_LAYOUT(offsetof(SEGUIRecord, reserved) == 20, SEGUIRecord_reserved);

/* Opcodes of the GUI-side dispatcher; every number above 12 names no
 * operation and answers 0. */
enum {
    ZINTREL_GUI_OPCODE0 = 0,     /* flag: index == 1 */
    ZINTREL_GUI_CLOSE = 1,       /* close, then the instance frees itself; answers 1 */
    ZINTREL_GUI_OPCODE2 = 2,     /* index, pointer */
    ZINTREL_GUI_OPCODE3 = 3,     /* pointer, the float's bit pattern, point (index, value) */
    ZINTREL_GUI_OPCODE4 = 4,     /* as opcode 3 */
    ZINTREL_GUI_OPCODE5 = 5,     /* as opcode 3 */
    ZINTREL_GUI_OPCODE6 = 6,     /* value, index, pointer */
    ZINTREL_GUI_PIN_CHANGED = 7, /* index: the GUI pin whose value or text changed */
    ZINTREL_GUI_OPCODE8 = 8,     /* pointer */
    ZINTREL_GUI_OPCODE9 = 9,     /* pointer */
    ZINTREL_GUI_OPCODE10 = 10,   /* answers a truth value as 1 or 0 */
    ZINTREL_GUI_OPCODE11 = 11,   /* index */
    ZINTREL_GUI_OPCODE12 = 12    /* index */
};

/* Requests a GUI-side instance sends through the request function. */
enum {
    ZINTREL_GUI_REQUEST_SET_TEXT = 6,   /* pin index, pointer: NUL-terminated 8-bit text, read during the call */
    ZINTREL_GUI_REQUEST_GET_TEXT = 7,   /* pin index; answer: address of NUL-terminated 8-bit text, the host's */
    ZINTREL_GUI_REQUEST_HOST8 = 8,      /* index, value, pointer */
    ZINTREL_GUI_REQUEST_GET_VALUE = 14, /* pin index, pointer: the host writes the pin's 4-byte value there */
    ZINTREL_GUI_REQUEST_SET_VALUE = 15, /* pin index, value or number; the host may report the change back at once */
    ZINTREL_GUI_REQUEST_GET_WIDE_TEXT = 17, /* pin index; null pointer: answers the 16-bit characters with the zero;
                                               then pointer: the host writes them there */
    ZINTREL_GUI_REQUEST_HOST18 = 18,        /* pointer; answer passed back */
    ZINTREL_GUI_REQUEST_HOST19 = 19,        /* pointer; answer passed back */
    ZINTREL_GUI_REQUEST_HOST20 = 20         /* pointer; any answer but 0 means true */
};

/* ---- The library's two exports --------------------------------------------
 *
 * A library exports exactly these two, undecorated, with ZINTREL_EXPORT and
 * ZINTREL_CALL; the host resolves them by name.
 *
 * getModuleProperties writes `version` always, then answers 1 and fills
 * `properties` for a module index the library has, else 0.
 * makeModule answers the new instance's host record (an SEModuleRecord for
 * ZINTREL_INSTANCE_PROCESSING, an SEGUIRecord for ZINTREL_INSTANCE_GUI), or
 * null for an unknown module index or instance type; it sends no request. */
enum {
    ZINTREL_INSTANCE_PROCESSING = 1, /* makeModule answers an SEModuleRecord */
    ZINTREL_INSTANCE_GUI = 2         /* makeModule answers an SEGUIRecord */
};

typedef int32_t(ZINTREL_CALL* SEGetModulePropertiesFunction)(int32_t moduleIndex, ModuleProperties* properties);
typedef void*(ZINTREL_CALL* SEMakeModuleFunction)(int32_t moduleIndex, int32_t instanceType, SERequestFunction callback,
                                                  int32_t hostData);

#define ZINTREL_GET_MODULE_PROPERTIES_NAME "getModuleProperties"
#define ZINTREL_MAKE_MODULE_NAME "makeModule"

#if defined(__cplusplus)
} /* extern "C" */
#endif

#endif /* 32-bit x86 */

#endif /* ZINTREL_ZINTREL_H */
