/* Compiled as C99, C11 and C++ with warnings as errors, the C header first and
 * alone: it must stand on its own, and every name a module written in C
 * reaches for must be there. */
#include <zintrel/zintrel.h>

/* The checking is done once this compiles. Three callbacks with empty bodies are assigned to the
   header's function-pointer types and the records are filled in member order, so a changed
   signature, calling convention or member type shows up as a compile error or warning. */
static int32_t ZINTREL_CALL answerNothing(void* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                          float number) {
    (void)record;
    (void)opcode;
    (void)index;
    (void)value;
    (void)pointer;
    (void)number;
    return 0;
}

static void ZINTREL_CALL takeNoEvent(void* instance, ModuleEvent* event) {
    (void)instance;
    (void)event;
}

static void ZINTREL_CALL processNothing(void) {}

/* Declared ahead of its definition, so that a warning about external functions without an earlier
   prototype has nothing to report. */
int32_t codesInUse(void);

int32_t codesInUse(void) {
    SERequestFunction request = &answerNothing;
    SEEventEntry eventEntry = &takeNoEvent;
    SEProcessFunction process = &processNothing;
    SEGetModulePropertiesFunction getProperties = 0;
    SEMakeModuleFunction make = 0;
    SEModuleRecord processing = {ZINTREL_MODULE_RECORD_MAGIC, ZINTREL_MODULE_RECORD_VERSION, 0, 0, 0, 0, 0, 0, {0}};
    SEGUIRecord gui = {ZINTREL_GUI_RECORD_MAGIC, ZINTREL_GUI_RECORD_VERSION, 0, 0, 0, {0}};
    ModuleProperties properties = {
        "id", "name", "about", 0, ZINTREL_MODULE_PROPERTIES_FLAGS, ZINTREL_MODULE_PROPERTIES_VERSION};
    PinProperties pin = {0, ZINTREL_DIRECTION_OUT, ZINTREL_DATATYPE_FLOAT, "pin", 0, 0, ZINTREL_PIN_FLAG_GUI, 0};
    FunctionRef reference = {0, 0, 0, 0};
    ProcessFunctionInfo info = {1, (int32_t)sizeof(FunctionRef), 0, 0};
    ModuleEvent event = {0, ZINTREL_EVENT_PIN_STATUS, 0, 0, 0, 0};
    info.function = &reference;
    processing.dispatcher = request;
    processing.eventDispatcher = eventEntry;
    gui.dispatcher = request;
    (void)process;
    (void)getProperties;
    (void)make;
    (void)properties;
    (void)pin;
    (void)event;
    (void)gui;
    (void)info;
    (void)processing;
    {
        const int32_t codes[] = {ZINTREL_PROCESSING_OPEN,     ZINTREL_PROCESSING_REQUEST_PIN_COUNT,
                                 ZINTREL_GUI_PIN_CHANGED,     ZINTREL_GUI_REQUEST_GET_WIDE_TEXT,
                                 ZINTREL_INSTANCE_PROCESSING, ZINTREL_PIN_FLAG_REPEAT,
                                 ZINTREL_PIN_FLAG_PROCESS,    ZINTREL_DATATYPE_INT16};
        return codes[0];
    }
}
