/* "Trimmed Text": a module with one GUI pin, a text that the module keeps
 * free of leading and trailing spaces. When the host reports the pin changed,
 * the GUI side reads its text and, if spaces surround it, writes the text
 * back without them; the host may report that write back at once, and the
 * nested change then finds nothing to trim. The processing side only
 * declares the pin.
 *
 * Written in C99 against <zintrel/zintrel.h> alone: the two exports, both
 * records and their dispatchers. */
#include <zintrel/zintrel.h>

#include <stdlib.h>
#include <string.h>

enum { TEXT_PIN = 0 };

/* ---- The processing side ------------------------------------------------- */

typedef struct ProcessingInstance {
    SEModuleRecord record; /* first, so the record's address is the instance's */
    SERequestFunction callback;
    FunctionRef process;
} ProcessingInstance;

static void ZINTREL_CALL processNothing(void) {}

/* Opcode 13's answer: one record for the library, filled for the instance
 * asked, read by the host before it asks again. */
static ProcessFunctionInfo processFunctionInfo;

static int32_t declarePin(int32_t index, PinProperties* properties) {
    if (index != TEXT_PIN || properties == NULL) {
        return 0;
    }
    properties->name = "Text";
    properties->direction = ZINTREL_DIRECTION_IN;
    /* Every GUI pin carries a text beside its value; the format fixes no
     * datatype for a pin that is only a text, and datatype 0 is the List
     * pin's, whose text is its items. */
    properties->datatype = ZINTREL_DATATYPE_WORD32;
    properties->flags = ZINTREL_PIN_FLAG_GUI;
    return 1;
}

static int32_t ZINTREL_CALL processingDispatcher(void* record, int32_t opcode, int32_t index, int32_t value,
                                                 void* pointer, float number) {
    ProcessingInstance* self = (ProcessingInstance*)((SEModuleRecord*)record)->instance;
    (void)value;
    (void)number;
    switch (opcode) {
    case ZINTREL_PROCESSING_CLOSE: free(self); return 1;
    case ZINTREL_PROCESSING_GET_PIN_PROPERTIES: return declarePin(index, (PinProperties*)pointer);
    case ZINTREL_PROCESSING_PROCESS_FUNCTION_INFO:
        processFunctionInfo.one = 1;
        processFunctionInfo.functionRefSize = (int32_t)sizeof(FunctionRef);
        processFunctionInfo.function = &self->process;
        processFunctionInfo.zero = 0;
        return (int32_t)(intptr_t)&processFunctionInfo;
    default:
        /* Opening, rates and sizes need nothing of this module. */
        return 0;
    }
}

static void ZINTREL_CALL takeEvent(void* instance, ModuleEvent* event) {
    /* No pin of the processing side has a status to follow. */
    (void)instance;
    (void)event;
}

static void* makeProcessing(SERequestFunction callback, int32_t hostData) {
    ProcessingInstance* self = (ProcessingInstance*)calloc(1, sizeof *self);
    if (self == NULL) {
        return NULL;
    }
    self->callback = callback;
    self->process.code = (uintptr_t)&processNothing;
    self->record.magic = ZINTREL_MODULE_RECORD_MAGIC;
    self->record.version = ZINTREL_MODULE_RECORD_VERSION;
    self->record.hostData = hostData;
    self->record.instance = self;
    self->record.dispatcher = &processingDispatcher;
    self->record.processCode = self->process.code;
    self->record.eventDispatcher = &takeEvent;
    return &self->record;
}

/* ---- The GUI side -------------------------------------------------------- */

typedef struct GuiInstance {
    SEGUIRecord record;
    SERequestFunction callback;
} GuiInstance;

static int isSpace(char character) { return character == ' '; }

/* Reads the pin's text and writes it back trimmed, when trimming changes it.
 * The host's text stays the host's: the trimmed copy is ours, for the call. */
static void trimTextPin(GuiInstance* self) {
    const char* text =
        (const char*)(intptr_t)self->callback(&self->record, ZINTREL_GUI_REQUEST_GET_TEXT, TEXT_PIN, 0, NULL, 0.0f);
    size_t start = 0;
    size_t end;
    char* trimmed;
    if (text == NULL) {
        return;
    }
    end = strlen(text);
    while (start < end && isSpace(text[start])) {
        ++start;
    }
    while (end > start && isSpace(text[end - 1])) {
        --end;
    }
    if (start == 0 && text[end] == '\0') {
        return; /* nothing to trim: this is also where a reported-back write ends */
    }
    trimmed = (char*)malloc(end - start + 1);
    if (trimmed == NULL) {
        return; /* out of memory: the text stays as it is */
    }
    memcpy(trimmed, text + start, end - start);
    trimmed[end - start] = '\0';
    self->callback(&self->record, ZINTREL_GUI_REQUEST_SET_TEXT, TEXT_PIN, 0, trimmed, 0.0f);
    free(trimmed);
}

static int32_t ZINTREL_CALL guiDispatcher(void* record, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                          float number) {
    GuiInstance* self = (GuiInstance*)((SEGUIRecord*)record)->instance;
    (void)value;
    (void)pointer;
    (void)number;
    switch (opcode) {
    case ZINTREL_GUI_CLOSE: free(self); return 1;
    case ZINTREL_GUI_PIN_CHANGED:
        if (index == TEXT_PIN) {
            trimTextPin(self);
        }
        return 0;
    default: return 0;
    }
}

static void* makeGui(SERequestFunction callback, int32_t hostData) {
    GuiInstance* self = (GuiInstance*)calloc(1, sizeof *self);
    if (self == NULL) {
        return NULL;
    }
    self->callback = callback;
    self->record.magic = ZINTREL_GUI_RECORD_MAGIC;
    self->record.version = ZINTREL_GUI_RECORD_VERSION;
    self->record.dispatcher = &guiDispatcher;
    self->record.hostData = hostData;
    self->record.instance = self;
    return &self->record;
}

/* ---- The two exports ----------------------------------------------------- */

ZINTREL_EXPORT int32_t ZINTREL_CALL getModuleProperties(int32_t moduleIndex, ModuleProperties* properties);
ZINTREL_EXPORT void* ZINTREL_CALL makeModule(int32_t moduleIndex, int32_t instanceType, SERequestFunction callback,
                                             int32_t hostData);

ZINTREL_EXPORT int32_t ZINTREL_CALL getModuleProperties(int32_t moduleIndex, ModuleProperties* properties) {
    properties->version = ZINTREL_MODULE_PROPERTIES_VERSION;
    if (moduleIndex != 0) {
        return 0;
    }
    properties->id = "Example-TrimmedText";
    properties->name = "Trimmed Text";
    properties->about = "Keeps a text pin free of surrounding spaces\nan example of the Zintrel SDK";
    properties->flags = ZINTREL_MODULE_PROPERTIES_FLAGS;
    return 1;
}

ZINTREL_EXPORT void* ZINTREL_CALL makeModule(int32_t moduleIndex, int32_t instanceType, SERequestFunction callback,
                                             int32_t hostData) {
    if (moduleIndex != 0) {
        return NULL;
    }
    switch (instanceType) {
    case ZINTREL_INSTANCE_PROCESSING: return makeProcessing(callback, hostData);
    case ZINTREL_INSTANCE_GUI: return makeGui(callback, hostData);
    default: return NULL;
    }
}
