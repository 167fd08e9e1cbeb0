/* The few declarations of the binary contract a host written in C needs, in
 * C: the library's own declarations (src/abi) are C++. AbiAgreement.cpp holds
 * each of these to the layout of its C++ twin at compile time. */
#ifndef ZINTREL_C_HOST_ABI_H
#define ZINTREL_C_HOST_ABI_H

#include "abi/CallingConvention.h"

#include <stdint.h>

typedef int32_t(ZINTREL_CALL* CHostRequestFunction)(void* record, int32_t opcode, int32_t index, int32_t value,
                                                    void* pointer, float number);

/* Filled by getModuleProperties; the host's own record. */
typedef struct {
    const char* id;
    const char* name;
    const char* about;
    int32_t reserved;
    int32_t flags;
    int32_t version;
} CHostModuleProperties;

typedef int32_t(ZINTREL_CALL* CHostGetModuleProperties)(int32_t moduleIndex, CHostModuleProperties* properties);
typedef void*(ZINTREL_CALL* CHostMakeModule)(int32_t moduleIndex, int32_t instanceType,
                                             CHostRequestFunction callback, int32_t hostData);

/* The two records makeModule answers, as far as a host reads them: the magic
 * and the dispatcher it calls with the record's own address, and the host's
 * own hostData. */
typedef struct {
    uint32_t magic;
    int32_t version;
    CHostRequestFunction dispatcher;
    int32_t hostData;
    void* instance;
    uint8_t reserved[20];
} CHostGuiRecord;

typedef struct {
    uint32_t magic;
    int32_t version;
    int32_t hostData;
    void* instance;
    int32_t reserved16;
    CHostRequestFunction dispatcher;
    uintptr_t processCode;
    void* eventDispatcher;
    int32_t reserved32[4];
} CHostProcessingRecord;

enum {
    cHostProcessingType = 1,
    cHostGuiType = 2,
    cHostGuiRecordMagic = 0x5345504D,
    cHostProcessingRecordMagic = 0x5345504C,
    cHostOpen = 0,
    cHostClose = 1,
    cHostGuiPinChanged = 7,
    cHostModuleOpened = 10,
    cHostPinCount = 14,
    cHostGetValue = 14,
    cHostSetValue = 15,
    cHostGetWideText = 17
};

#endif
